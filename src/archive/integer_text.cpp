/*
 * Parses typed integers: it trims the six C whitespace characters, takes an optional sign,
 * requires ASCII digits only, and reads the magnitude as unsigned so that oversized values can be
 * clamped rather than rejected.
 */
#include "archive/integer_text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace qs::archive {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<long long> parse_integer(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign or blank text leaves nothing to read and fails; "+-5" fails on the digit check.
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  unsigned long long magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  (void)end;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  // "-9223372036854775808" has magnitude 2^63, which is above kMax, and so returns min, which is
  // its exact value; longer digit strings overflow from_chars and clamp the same way.
  if (error == std::errc::result_out_of_range || magnitude > static_cast<unsigned long long>(kMax)) {
    return negative ? std::numeric_limits<long long>::min() : kMax;
  }
  const auto value = static_cast<long long>(magnitude);
  // magnitude is at most kMax here, so the negation cannot overflow.
  return negative ? -value : value;
}

}  // namespace qs::archive
