/*
 * Keeps one replaceable time source. now_seconds() calls the override when it holds a function and
 * the system clock otherwise, and format_local_now() reads through it, so a test clock also moves
 * formatted times.
 */
#include "platform/clock.h"

#include <ctime>
#include <mutex>

namespace qs::platform {

namespace {

std::function<double()>& clock_override() {
  static std::function<double()> fn;
  return fn;
}

}  // namespace

double now_seconds() {
  if (const auto& fn = clock_override()) return fn();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void set_clock_for_testing(std::function<double()> clock) { clock_override() = std::move(clock); }

std::tm local_time(double seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm out{};
#ifdef _WIN32
  localtime_s(&out, &t);
#else
  localtime_r(&t, &out);
#endif
  return out;
}

std::string format_local_now(const char* format) {
  const std::tm tm = local_time(now_seconds());
  char buf[128];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  // strftime returns 0 when the result does not fit in 128 bytes, which gives an empty string.
  return std::string(buf, n);
}

}  // namespace qs::platform
