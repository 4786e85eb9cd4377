// UTF-8 in and out for the document writers, which handle text one code point
// at a time. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace qs::documents {

// The code points of UTF-8 text; every invalid or truncated sequence gives
// U+FFFD, so the result is always valid Unicode.
std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

// `text` in Unicode normal form C (composed: "e" followed by U+0301 becomes
// "é"), with every invalid sequence as U+FFFD. Throws std::runtime_error
// only when ICU itself fails (out of memory).
std::u32string decode_utf8_nfc(std::string_view text);

}  // namespace qs::documents
