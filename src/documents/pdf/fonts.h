// The standard PDF fonts the layout draws with: never embedded, Latin text in
// WinAnsiEncoding, and the Symbol font for the arrows, comparison signs and
// Greek letters WinAnsi lacks.
#pragma once

#include <array>
#include <string_view>

namespace qs::documents::pdf {

enum class Font {
  Helvetica,
  HelveticaBold,
  HelveticaOblique,
  HelveticaBoldOblique,
  TimesRoman,
  TimesBold,
  TimesItalic,
  TimesBoldItalic,
  Courier,
  CourierBold,
  CourierOblique,
  CourierBoldOblique,
  Symbol,
};

inline constexpr std::size_t kFontCount = 13;

enum class Family { Helvetica, Times, Courier };

// The font of `family` in the given weight and slant.
Font font_of(Family family, bool bold, bool italic);

// The font's PostScript name ("Helvetica-Bold"...).
const char* font_name(Font font);

// True for the Symbol font, whose codes are its own built-in encoding.
constexpr bool is_symbol(Font font) { return font == Font::Symbol; }

// The advance width of the character `code` of `font`, in thousandths of
// the font size. Read once from the drawing library's font metrics, on first
// use. Thread-safe.
double glyph_width(Font font, unsigned char code);

// The width in points of `bytes` (codes of `font`) at `size`.
double text_width(Font font, std::string_view bytes, double size);

}  // namespace qs::documents::pdf
