/*
 * Chooses the standard font for a family, weight and slant, names fonts, and measures text. Widths
 * come from one table built on first use. The table is made by loading every font into a temporary
 * HaruDocument and measuring each code from 1 to 255, leaving code 0 at width 0. glyph_width and
 * text_width both read that shared table.
 */
#include "documents/pdf/fonts.h"

#include <stdexcept>

#include "documents/pdf/haru.h"

namespace qs::documents::pdf {

namespace {

using WidthTable = std::array<std::array<double, 256>, kFontCount>;

WidthTable read_widths() {
  HaruDocument doc;
  WidthTable widths{};
  for (std::size_t f = 0; f < kFontCount; ++f) {
    HPDF_Font font = doc.font(static_cast<Font>(f));
    for (unsigned c = 1; c < 256; ++c) {
      const HPDF_BYTE byte = static_cast<HPDF_BYTE>(c);
      widths[f][c] = static_cast<double>(HPDF_Font_TextWidth(font, &byte, 1).width);
    }
  }
  return widths;
}

const WidthTable& widths() {
  // A function-local static is initialised once, even with concurrent first calls. If read_widths
  // throws, the table stays uninitialised and the next call tries again.
  static const WidthTable table = read_widths();
  return table;
}

}  // namespace

Font font_of(Family family, bool bold, bool italic) {
  // Bold adds 1 and italic adds 2, matching the order of the arrays below; for example Times bold
  // italic gives 3, TimesBoldItalic.
  const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
  static constexpr Font helvetica[] = {Font::Helvetica, Font::HelveticaBold, Font::HelveticaOblique,
                                       Font::HelveticaBoldOblique};
  static constexpr Font times[] = {Font::TimesRoman, Font::TimesBold, Font::TimesItalic, Font::TimesBoldItalic};
  static constexpr Font courier[] = {Font::Courier, Font::CourierBold, Font::CourierOblique,
                                     Font::CourierBoldOblique};
  switch (family) {
    case Family::Times: return times[style];
    case Family::Courier: return courier[style];
    // Helvetica, and any other value, uses the Helvetica fonts.
    default: return helvetica[style];
  }
}

const char* font_name(Font font) {
  static constexpr const char* names[kFontCount] = {
      "Helvetica",  "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman",
      "Times-Bold", "Times-Italic",   "Times-BoldItalic",  "Courier",               "Courier-Bold",
      "Courier-Oblique", "Courier-BoldOblique", "Symbol"};
  // Indexed by the enum's value, so this list must follow the order of Font.
  return names[static_cast<std::size_t>(font)];
}

double glyph_width(Font font, unsigned char code) { return widths()[static_cast<std::size_t>(font)][code]; }

double text_width(Font font, std::string_view bytes, double size) {
  const auto& table = widths()[static_cast<std::size_t>(font)];
  double units = 0;
  for (char c : bytes) units += table[static_cast<unsigned char>(c)];
  // Example: 1112 units at size 10 give 11.12 pt.
  return units * size / 1000.0;
}

}  // namespace qs::documents::pdf
