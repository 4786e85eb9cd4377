// What a page shows, as a list of drawing operations: the layout records its
// blocks here, page routines add headers and footers, and the document
// renders the lists into PDF pages once the page count is known.
//
// Coordinates are in points from the page's bottom-left corner. Every
// operation carries its whole drawing state (font, colour, line style), so
// nothing one routine sets leaks into another.
//
// Thread-safety: a Canvas belongs to one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "documents/pdf/fonts.h"

namespace qs::documents::pdf {

struct Color {
  double r = 0, g = 0, b = 0;  // 0 to 1
  // From "#RRGGBB" (or "RRGGBB"); black for anything else.
  static Color hex(std::string_view text);
  bool operator==(const Color&) const = default;
};

inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kWhite{1, 1, 1};

// A stroked line: width in points, colour, and a dash pattern of on/off
// lengths in whole points (empty: solid).
struct LineStyle {
  double width = 1.0;
  Color color = kBlack;
  std::vector<int> dash;
  bool operator==(const LineStyle&) const = default;
};

// The weight and slant of a family: what a style or an inline span asks for.
struct FontFace {
  Family family = Family::Helvetica;
  bool bold = false;
  bool italic = false;
};

enum class Align { Left, Center, Right };

struct TextOp {
  double x = 0, y = 0;  // start of the baseline
  Font font = Font::Helvetica;
  double size = 10;
  Color color;
  std::string bytes;  // codes of `font`
};

struct LineOp {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  LineStyle style;
};

struct RectOp {
  double x = 0, y = 0, width = 0, height = 0;  // (x, y): bottom-left corner
  Color fill;
};

using DrawOp = std::variant<TextOp, LineOp, RectOp>;

class Canvas {
 public:
  void text(TextOp op) { ops_.emplace_back(std::move(op)); }
  void line(double x1, double y1, double x2, double y2, const LineStyle& style);
  void rect(double x, double y, double width, double height, const Color& fill);

  // Draws one line of UTF-8 text with its baseline at y: starting at x
  // (Left), centred on x (Center) or ending at x (Right). Characters the
  // face's font lacks are drawn from the Symbol font or as "?"; line breaks
  // and tabs show as blanks. Returns the text's width in points.
  double draw_string(double x, double y, std::string_view text, const FontFace& face, double size,
                     const Color& color = kBlack, Align align = Align::Left);

  const std::vector<DrawOp>& ops() const { return ops_; }
  std::vector<DrawOp> take_ops() { return std::move(ops_); }

 private:
  std::vector<DrawOp> ops_;
};

// One piece of a line of text: codes of one font, at an offset from the
// line's start.
struct TextPiece {
  Font font = Font::Helvetica;
  std::string bytes;
  double x = 0;
  double width = 0;
};

// UTF-8 text as pieces of one line in `face` at `size` (line breaks and tabs
// as blanks); `width` receives the total width.
std::vector<TextPiece> shape_line(std::string_view text, const FontFace& face, double size, double& width);

}  // namespace qs::documents::pdf
