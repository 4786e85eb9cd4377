/*
 * Turns styled text spans into wrapped lines of font pieces, records them on a canvas, and
 * supplies the standard paragraph styles. Paragraph::wrap calls lay_out only when the width
 * changed. lay_out encodes each span and feeds glyphs, blanks and breaks to LineFiller. LineFiller
 * gathers a word and the blanks before it, then commits them to the current line, pushing each
 * finished line through to_line. draw uses the lines and width of the last wrap(). split cuts the
 * lines into two fixed-line paragraphs that wrap never lays out again.
 */
#include "documents/pdf/flowables.h"

#include <algorithm>
#include <cmath>

#include "documents/pdf/text_encoding.h"

namespace qs::documents::pdf {

// An empty story means the block cannot be split at this height.
Story Flowable::split(double, double) { return {}; }

// Names other than the two headings, "Normal" included, get the ParagraphStyle defaults with only
// the name set.
ParagraphStyle standard_style(const std::string& name) {
  ParagraphStyle style;
  style.name = name;
  if (name == "Heading1") {
    style.face.bold = true;
    style.size = 18;
    style.leading = 22;
    style.space_before = 6;
    style.space_after = 6;
    style.keep_with_next = true;
  } else if (name == "Heading2") {
    style.face.bold = true;
    style.size = 14;
    style.leading = 18;
    style.space_before = 12;
    style.space_after = 6;
    style.keep_with_next = true;
  }
  return style;
}

ParagraphStyle derive_style(const ParagraphStyle& parent, const std::string& name) {
  ParagraphStyle style = parent;
  style.name = name;
  return style;
}

namespace {

// One drawn character while lines are being filled.
struct Glyph {
  Font font;
  unsigned char code;
  double advance;
};

// The width is kept equal to the sum of the glyph advances by every add and clear.
struct GlyphRun {
  std::vector<Glyph> glyphs;
  double width = 0;
  void add(const Glyph& g) {
    glyphs.push_back(g);
    width += g.advance;
  }
  void add(const GlyphRun& other) {
    glyphs.insert(glyphs.end(), other.glyphs.begin(), other.glyphs.end());
    width += other.width;
  }
  void clear() {
    glyphs.clear();
    width = 0;
  }
  bool empty() const { return glyphs.empty(); }
};

// Consecutive glyphs of one font become one TextPiece placed at the running x; for example
// advances 5 and 6 in Helvetica then 7 in Symbol give pieces at x 0 (width 11) and x 11 (width 7),
// line width 18.
Paragraph::Line to_line(const GlyphRun& run) {
  Paragraph::Line line;
  double x = 0;
  for (const Glyph& g : run.glyphs) {
    if (line.pieces.empty() || line.pieces.back().font != g.font) line.pieces.push_back(TextPiece{g.font, {}, x, 0});
    line.pieces.back().bytes.push_back(static_cast<char>(g.code));
    line.pieces.back().width += g.advance;
    x += g.advance;
  }
  line.width = x;
  return line;
}

// Fills lines greedily, breaking at blanks.
class LineFiller {
 public:
  LineFiller(double available, std::vector<Paragraph::Line>& lines) : available_(available), lines_(lines) {}

  void glyph(const Glyph& g) { word_.add(g); }
  void space(const Glyph& g) {
    place_word();
    pending_.add(g);
  }
  void line_break() {
    place_word();
    finish();
  }
  // Unlike line_break, an empty last line is not emitted, so text with no glyphs gives no lines
  // and a height of 0.
  void end() {
    place_word();
    if (!line_.empty()) finish();
  }

 private:
  // The 1e-6 margin keeps summing error from pushing a word that exactly fills the line onto the
  // next one.
  bool fits(double extra) const { return line_.width + extra <= available_ + 1e-6; }

  void place_word() {
    if (word_.empty()) return;
    if (!line_.empty() && !fits(pending_.width + word_.width)) {
      finish();
    }
    if (fits(pending_.width + word_.width)) {
      line_.add(pending_);
      line_.add(word_);
    } else {
      line_.add(pending_);
      for (const Glyph& g : word_.glyphs) {
        // An empty line always takes the glyph, even one wider than the line, so the loop always
        // moves forward.
        if (!line_.empty() && !fits(g.advance)) finish();
        line_.add(g);
      }
    }
    pending_.clear();
    word_.clear();
  }

  // Clearing the blanks here keeps those before a break off the next line. Called by line_break on
  // an empty line, it emits an empty line, so two breaks in a row leave a blank line.
  void finish() {
    lines_.push_back(to_line(line_));
    line_.clear();
    pending_.clear();
  }

  double available_;
  std::vector<Paragraph::Line>& lines_;
  GlyphRun line_;
  GlyphRun pending_;  // blanks since the last word, drawn only before another word
  GlyphRun word_;
};

// The distance from a line's top to its baseline: the text sits in the
// middle of the leading, its ascent taken as 0.8 of the size.
double baseline_offset(const ParagraphStyle& style) { return (style.leading - style.size) / 2 + style.size * 0.8; }

}  // namespace

Paragraph::Paragraph(std::vector<Span> spans, ParagraphStyle style)
    : spans_(std::move(spans)),
      style_(std::move(style)),
      space_before_(style_.space_before),
      space_after_(style_.space_after) {}

Paragraph::Paragraph(std::string text, ParagraphStyle style)
    : Paragraph(std::vector<Span>{Span{std::move(text)}}, std::move(style)) {}

// Used only for the parts of a split: there are no spans, and the fixed lines are never laid out
// again.
Paragraph::Paragraph(ParagraphStyle style, std::vector<Line> lines, double before, double after)
    : style_(std::move(style)), space_before_(before), space_after_(after), lines_(std::move(lines)),
      fixed_lines_(true) {}

// Widths are in thousandths of the size, so at size 10 a width of 556 becomes 5.56 pt. A tab
// becomes four breakable blanks of the span's font, and a symbol character switches only its own
// glyph to the Symbol font.
void Paragraph::lay_out(double width) {
  lines_.clear();
  const double available = width - style_.left_indent - style_.right_indent;
  LineFiller filler(available, lines_);
  for (const Span& span : spans_) {
    const Font font = font_of(style_.face.family, style_.face.bold || span.bold, style_.face.italic || span.italic);
    const double scale = style_.size / 1000.0;
    const Glyph blank{font, 0x20, glyph_width(font, 0x20) * scale};
    for (const EncodedChar& c : encode_text(span.text)) {
      switch (c.kind) {
        case EncodedChar::Kind::LineBreak: filler.line_break(); break;
        case EncodedChar::Kind::Space: filler.space(blank); break;
        case EncodedChar::Kind::Tab:
          for (int i = 0; i < 4; ++i) filler.space(blank);
          break;
        case EncodedChar::Kind::Glyph: {
          const Font f = c.symbol ? Font::Symbol : font;
          filler.glyph(Glyph{f, c.code, glyph_width(f, c.code) * scale});
          break;
        }
      }
    }
  }
  filler.end();
}

// width_ is stored even for fixed lines because draw() aligns within it. The empty laid_width_
// forces layout on the first call. Example: 3 lines at leading 12 give 36.
double Paragraph::wrap(double width) {
  width_ = width;
  if (!fixed_lines_ && laid_width_ != width) {
    lay_out(width);
    laid_width_ = width;
  }
  return static_cast<double>(lines_.size()) * style_.leading;
}

void Paragraph::draw(Canvas& canvas, double x, double top) const {
  const double available = width_ - style_.left_indent - style_.right_indent;
  const double offset = baseline_offset(style_);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    double start = x + style_.left_indent;
    if (style_.align == Align::Center) start += (available - line.width) / 2;
    if (style_.align == Align::Right) start += available - line.width;
    const double baseline = top - static_cast<double>(i) * style_.leading - offset;
    for (const TextPiece& piece : line.pieces) {
      canvas.text(TextOp{start + piece.x, baseline, piece.font, style_.size, style_.color, piece.bytes});
    }
  }
}

double Paragraph::first_part_height(double width) {
  wrap(width);
  // This is two lines at most, or fewer when the paragraph has fewer.
  return static_cast<double>(std::min<std::size_t>(lines_.size(), 2)) * style_.leading;
}

Story Paragraph::split(double width, double height) {
  wrap(width);
  // Example: height 40 at leading 12 gives floor(3.33) = 3 lines. No split when not even one line
  // fits or when every line fits.
  const auto fitting = static_cast<std::size_t>(std::floor((height + 1e-6) / style_.leading));
  if (fitting == 0 || fitting >= lines_.size()) return {};
  std::vector<Line> first(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(fitting));
  std::vector<Line> rest(lines_.begin() + static_cast<std::ptrdiff_t>(fitting), lines_.end());
  Story parts;
  // The first part keeps the space before and the second the space after, so no space is added
  // where the page ends.
  parts.push_back(FlowablePtr(new Paragraph(style_, std::move(first), space_before_, 0)));
  parts.push_back(FlowablePtr(new Paragraph(style_, std::move(rest), 0, space_after_)));
  return parts;
}

// Page breaks are skipped. Between blocks the previous block's space after is added to the next
// block's space before; the group's own outer spaces are not counted.
double KeepTogether::wrap(double width) {
  double height = 0;
  double previous_after = 0;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    Flowable& block = *blocks_[i];
    if (block.is_page_break()) continue;
    if (i > 0) height += previous_after + block.space_before();
    height += block.wrap(width);
    previous_after = block.space_after();
  }
  return height;
}

}  // namespace qs::documents::pdf
