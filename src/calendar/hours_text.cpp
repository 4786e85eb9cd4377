/*
 * Formats hours by first rounding them to whole hundredths, so signs, rounding and digits all work
 * on integers and no float residue reaches the text.
 */
#include "calendar/hours_text.h"

#include <cmath>
#include <cstdlib>

namespace qs::calendar {

namespace {

// "12.34" from a count of hundredths (or tenths with decimals = 1), unsigned.
std::string fixed(long long units, int decimals) {
  // The sign is dropped here; each caller prepends its own.
  const long long scale = decimals == 1 ? 10 : 100;
  const long long whole = std::llabs(units) / scale;
  const long long fraction = std::llabs(units) % scale;
  std::string digits = std::to_string(fraction);
  // Pads a one-digit fraction, so 5 hundredths prints ".05", not ".5".
  if (decimals == 2 && digits.size() < 2) digits.insert(0, "0");
  return std::to_string(whole) + "." + digits;
}

}  // namespace

long long hundredths(double hours) {
  const long long h = std::llround(hours * 100.0);
  return h == 0 ? 0 : h;
}

std::string hours_text(double hours) {
  const long long h = hundredths(hours);
  return (h < 0 ? "-" : "") + fixed(h, 2);
}

std::string hours_text_1(double hours) {
  const long long h = hundredths(hours);
  const long long magnitude = std::llabs(h);
  long long tenths = magnitude / 10;
  const long long rest = magnitude % 10;
  // From hundredths 345: tenths 34, rest 5, and 34 is even, so "3.4"; 355 gives 35, which is odd,
  // so 36 and "3.6".
  if (rest > 5 || (rest == 5 && tenths % 2 == 1)) ++tenths;
  // The sign is tested on the rounded tenths, so hundredths -4 gives "0.0", not "-0.0".
  return (h < 0 && tenths != 0 ? "-" : "") + fixed(tenths, 1);
}

std::string signed_hours_text(double hours) {
  const long long h = hundredths(hours);
  return (h < 0 ? "-" : "+") + fixed(h, 2);
}

bool is_non_negative(double hours) { return hundredths(hours) >= 0; }

}  // namespace qs::calendar
