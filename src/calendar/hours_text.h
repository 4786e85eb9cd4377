// Hours as the time sheets print them: a decimal point, a fixed number of
// decimals, and for balances a sign that is always shown. Pure functions,
// safe from any thread.
#pragma once

#include <string>

namespace qs::calendar {

// `hours` in hundredths, rounded half away from zero; -0 never comes out.
long long hundredths(double hours);

// "6.75": `hours` to 2 decimals.
std::string hours_text(double hours);

// "3.2": `hours` to 1 decimal, an exact half going to the even digit
// (3.25 gives "3.2", 6.75 gives "6.8"). `hours` is read to the hundredth
// first, as every stored period is.
std::string hours_text_1(double hours);

// "+2.50", "-1.25", "+0.00": `hours` to 2 decimals with its sign. A value
// that rounds to zero is "+0.00", whatever float residue it carries.
std::string signed_hours_text(double hours);

// True when `hours`, to the hundredth, is zero or more: the balances printed
// in green rather than red.
bool is_non_negative(double hours);

}  // namespace qs::calendar
