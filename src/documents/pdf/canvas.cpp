/*
 * Builds drawing operations for a page canvas and parses hex colours. Text is encoded into font
 * codes by shape_line, which splits a line into pieces wherever the font changes; draw_string then
 * positions those pieces according to the alignment and records one text operation per piece.
 */
#include "documents/pdf/canvas.h"

#include "documents/pdf/text_encoding.h"

namespace qs::documents::pdf {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Color Color::hex(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // The length is checked after the optional '#' is removed, so "#FFF" or "FFFFFFF" gives black.
  if (text.size() != 6) return kBlack;
  double channels[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[static_cast<std::size_t>(2 * i)]);
    const int lo = hex_digit(text[static_cast<std::size_t>(2 * i + 1)]);
    if (hi < 0 || lo < 0) return kBlack;
    // For example, the pair "CC" gives (12 * 16 + 12) / 255 = 204 / 255 = 0.8.
    channels[i] = (hi * 16 + lo) / 255.0;
  }
  return Color{channels[0], channels[1], channels[2]};
}

void Canvas::line(double x1, double y1, double x2, double y2, const LineStyle& style) {
  ops_.emplace_back(LineOp{x1, y1, x2, y2, style});
}

void Canvas::rect(double x, double y, double width, double height, const Color& fill) {
  ops_.emplace_back(RectOp{x, y, width, height, fill});
}

std::vector<TextPiece> shape_line(std::string_view text, const FontFace& face, double size, double& width) {
  const Font base = font_of(face.family, face.bold, face.italic);
  std::vector<TextPiece> pieces;
  width = 0;
  for (const EncodedChar& c : encode_text(text)) {
    const Font font = c.symbol ? Font::Symbol : base;
    // Only glyphs keep their code; every other kind is drawn as a space (0x20).
    const unsigned char code = c.kind == EncodedChar::Kind::Glyph ? c.code : 0x20;
    // A new piece starts whenever the font changes, and its offset is the width drawn so far.
    if (pieces.empty() || pieces.back().font != font) pieces.push_back(TextPiece{font, {}, width, 0});
    // Glyph widths are in thousandths of the font size: a width of 500 at size 10 advances 5
    // points.
    const double advance = glyph_width(font, code) * size / 1000.0;
    pieces.back().bytes.push_back(static_cast<char>(code));
    pieces.back().width += advance;
    width += advance;
  }
  return pieces;
}

double Canvas::draw_string(double x, double y, std::string_view text, const FontFace& face, double size,
                           const Color& color, Align align) {
  double width = 0;
  std::vector<TextPiece> pieces = shape_line(text, face, size, width);
  // For example, with text 100 points wide at x = 300, Center starts at 250 and Right starts at
  // 200.
  const double start = align == Align::Left ? x : align == Align::Center ? x - width / 2 : x - width;
  for (TextPiece& piece : pieces) {
    this->text(TextOp{start + piece.x, y, piece.font, size, color, std::move(piece.bytes)});
  }
  return width;
}

}  // namespace qs::documents::pdf
