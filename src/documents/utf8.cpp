/*
 * Converts between UTF-8 bytes and code points for the document writers. decode_utf8 walks the
 * bytes with ICU's U8_NEXT, and append_utf8 writes one code point back as bytes. decode_utf8_nfc
 * decodes first, then composes through ICU's NFC normaliser, passing through ICU's UTF-16 strings
 * and back.
 */
#include "documents/utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <stdexcept>

namespace qs::documents {

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Each byte yields at most one code point, so the byte count bounds the result.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // U8_NEXT always advances i, by at least one byte on an ill-formed sequence, and sets c
    // negative in that case, so the loop ends.
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // The range picks 1 to 4 bytes: a lead byte carrying the top bits, then continuation bytes of
  // six bits each. U+00E9 gives 0xC3 0xA9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u32string decode_utf8_nfc(std::string_view text) {
  const std::u32string raw = decode_utf8(text);
  bool ascii = true;
  for (char32_t c : raw) ascii = ascii && c < 0x80;
  if (ascii) return raw;  // already in every normal form
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("normalisation Unicode indisponible");
  icu::UnicodeString source;
  // The UTF-32 code points are rebuilt as UTF-16, which is what ICU normalises.
  for (char32_t c : raw) source.append(static_cast<UChar32>(c));
  const icu::UnicodeString composed = nfc->normalize(source, status);
  if (U_FAILURE(status)) throw std::runtime_error("normalisation Unicode impossible");
  std::u32string out;
  out.reserve(static_cast<std::size_t>(composed.length()));
  // Steps by code point, advancing two UTF-16 units over a surrogate pair.
  for (std::int32_t i = 0; i < composed.length();) {
    const UChar32 c = composed.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

}  // namespace qs::documents
