// Unicode helpers for typed text: white space and length as a user sees them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qs::text {

// True for the code points that count as white space when trimming typed text:
// the Unicode White_Space characters and the ASCII separators 0x1c to 0x1f.
bool is_space(char32_t c);

// `s` without white space at either end (UTF-8 in, UTF-8 out).
std::string strip(std::string_view s);

// The number of characters (code points) of UTF-8 text.
std::size_t length(std::string_view s);

// Full Unicode upper-casing ("Dupré" → "DUPRÉ", "ß" → "SS").
std::string to_upper(std::string_view s);

// Full Unicode lower-casing.
std::string to_lower(std::string_view s);

// The first character upper-cased (title case), every following one
// lower-cased: "jean-PIERRE" → "Jean-pierre".
std::string capitalize(std::string_view s);

}  // namespace qs::text
