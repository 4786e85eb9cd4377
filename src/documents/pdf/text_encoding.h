// Unicode text as the standard fonts can draw it. Every character becomes one
// code of a WinAnsiEncoding font, or one code of the Symbol font (arrows such
// as "→", "≤", "≥", other mathematical signs, Greek letters), or, when
// neither has it, a visible "?": nothing printable is dropped or garbled.
// Invisible format characters (soft hyphen, zero-width spaces, control
// characters) are dropped. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qs::documents::pdf {

// One character of encoded text.
struct EncodedChar {
  enum class Kind {
    Glyph,  // a code to draw, from the text's font or (symbol) the Symbol font
    Space,  // a breakable space (code 0x20 of the text's font)
    Tab,
    LineBreak,  // "\n", "\r\n", "\r", U+2028, U+2029, vertical tab, form feed
  };
  Kind kind = Kind::Glyph;
  unsigned char code = 0;
  bool symbol = false;
};

// UTF-8 text (Unicode normal form C applied first, invalid bytes as "?")
// encoded character by character.
std::vector<EncodedChar> encode_text(std::string_view utf8);

// The code of `c` in WinAnsiEncoding, or 0 when it has none.
unsigned char win_ansi_code(char32_t c);

// The code of `c` in the Symbol font's encoding, or 0 when it has none.
unsigned char symbol_code(char32_t c);

// `utf8` in PDFDocEncoding, the encoding of the document information strings;
// characters it lacks become "?".
std::string pdf_doc_encoding(std::string_view utf8);

}  // namespace qs::documents::pdf
