/*
 * Trims, measures and case-maps UTF-8 text. Trimming walks the raw bytes with ICU's UTF-8 macros,
 * and the case functions round-trip through icu::UnicodeString with the root locale.
 */
#include "text/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace qs::text {

bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1c && c <= 0x1f); }

std::string strip(std::string_view s) {
  const auto* data = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(data, next, n, c);
    // An ill-formed sequence gives c < 0 and stops the trim, so malformed bytes are kept at the
    // edges rather than dropped.
    if (c < 0 || !is_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    // U8_PREV moves prev back to the first byte of the character that ends at end.
    U8_PREV(data, 0, prev, c);
    if (c < 0 || !is_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return std::string(s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::size_t length(std::string_view s) {
  std::size_t count = 0;
  for (char c : s) {
    // Counts every byte that is not a continuation byte (10xxxxxx): "é" is two bytes with one
    // counted, and a stray continuation byte counts for nothing.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

namespace {

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_upper(std::string_view s) { return to_utf8(from_utf8(s).toUpper(icu::Locale::getRoot())); }

std::string to_lower(std::string_view s) { return to_utf8(from_utf8(s).toLower(icu::Locale::getRoot())); }

std::string capitalize(std::string_view s) {
  const icu::UnicodeString u = from_utf8(s);
  if (u.isEmpty()) return {};
  // A supplementary character is two UTF-16 units, so a leading surrogate makes the head two units
  // long and the title-casing sees the whole code point.
  const int32_t first_len = U16_IS_LEAD(u.charAt(0)) && u.length() > 1 ? 2 : 1;
  icu::UnicodeString head(u, 0, first_len);
  icu::UnicodeString tail(u, first_len);
  // Title case for the first character, as "ǆ" → "ǅ".
  icu::UnicodeString titled;
  for (int32_t i = 0; i < head.length();) {
    const UChar32 c = head.char32At(i);
    titled.append(static_cast<UChar32>(u_totitle(c)));
    i += U16_LENGTH(c);
  }
  return to_utf8(titled) + to_utf8(tail.toLower(icu::Locale::getRoot()));
}

}  // namespace qs::text
