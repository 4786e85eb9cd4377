// The one clock of the program: everything that reads "now" reads it here, so
// tests set the time instead of sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qs::platform {

// Seconds since the Unix epoch, with fraction. Thread-safe.
double now_seconds();

// Replaces the clock (tests). An empty function restores the system clock.
// Not to be called while other threads read the clock.
void set_clock_for_testing(std::function<double()> clock);

// The local calendar date and time of `seconds` since the epoch.
std::tm local_time(double seconds);

// now_seconds() formatted with strftime `format` in local time.
std::string format_local_now(const char* format);

}  // namespace qs::platform
