// The blocks of a flowing PDF story: paragraphs, vertical spaces, page
// breaks and groups kept on one page (tables are in table.h). The page
// layout (document.h) asks each block for its height at a width, splits it
// where a page ends, and has it record its drawing on the page's canvas.
//
// Text is never read as markup: a paragraph is a list of spans, each plain
// text with its own weight and slant, so text from the vault shows exactly as
// typed, "<", ">" and "&" included. Line breaks inside a span ("\n", "\r\n",
// "\r") break the line.
//
// Thread-safety: blocks belong to one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/pdf/canvas.h"

namespace qs::documents::pdf {

constexpr double mm(double value) { return value * 72.0 / 25.4; }
constexpr double cm(double value) { return value * 72.0 / 2.54; }
constexpr double inch(double value) { return value * 72.0; }

class Flowable;
using FlowablePtr = std::unique_ptr<Flowable>;
using Story = std::vector<FlowablePtr>;

class Flowable {
 public:
  virtual ~Flowable() = default;

  // Lays the block out `width` points wide; returns its height without the
  // spaces before and after.
  virtual double wrap(double width) = 0;
  // Records the block as laid out by the last wrap(), its top-left corner at
  // (x, top).
  virtual void draw(Canvas& canvas, double x, double top) const = 0;
  // Two blocks, the first no taller than `height` once wrapped at `width`,
  // that together show this one; none when it cannot be split there.
  virtual Story split(double width, double height);

  virtual double space_before() const { return 0; }
  virtual double space_after() const { return 0; }

  // True when the block must start on the same page as the beginning of the
  // block after it (a heading and its text).
  virtual bool keep_with_next() const { return false; }
  // The least of the block that may start a page part at `width`: a
  // paragraph's first two lines, a table's header and first row; the whole
  // block when it cannot split.
  virtual double first_part_height(double width) { return wrap(width); }

  // Kinds the page layout treats itself.
  virtual bool is_page_break() const { return false; }
  // A vertical space that a page end may cut short.
  virtual bool is_spacer() const { return false; }
  // A group kept on one page when it fits on one: its blocks, handed over.
  virtual Story* kept_together() { return nullptr; }
};

// A story of the given blocks, in order (initializer lists cannot hold
// move-only blocks).
template <typename... Blocks>
Story make_story(Blocks&&... blocks) {
  Story story;
  (story.push_back(std::forward<Blocks>(blocks)), ...);
  return story;
}

// The look of a paragraph.
struct ParagraphStyle {
  std::string name = "Normal";
  FontFace face;
  double size = 10;     // points
  double leading = 12;  // distance between baselines, points
  Color color = kBlack;
  double space_before = 0;
  double space_after = 0;
  Align align = Align::Left;
  double left_indent = 0;
  double right_indent = 0;
  // The paragraph starts on the same page as the beginning of the next block.
  bool keep_with_next = false;
};

// The standard styles to derive from: "Normal" (Helvetica 10/12),
// "Heading1" (Helvetica-Bold 18/22, 6 pt before and after) and "Heading2"
// (Helvetica-Bold 14/18, 12 pt before, 6 pt after); headings keep with the
// next block.
ParagraphStyle standard_style(const std::string& name);

// A style derived from `parent` under a new name.
ParagraphStyle derive_style(const ParagraphStyle& parent, const std::string& name);

// A run of text inside a paragraph; bold and italic add to the style's face.
struct Span {
  std::string text;
  bool bold = false;
  bool italic = false;
};

// Text wrapped at blanks into lines; a word longer than a line is cut
// between characters. Blanks at a line's end are not drawn; blanks typed at
// the start of the text or after a line break are kept.
class Paragraph : public Flowable {
 public:
  Paragraph(std::vector<Span> spans, ParagraphStyle style);
  Paragraph(std::string text, ParagraphStyle style);

  double wrap(double width) override;
  void draw(Canvas& canvas, double x, double top) const override;
  Story split(double width, double height) override;
  double space_before() const override { return space_before_; }
  double space_after() const override { return space_after_; }
  bool keep_with_next() const override { return style_.keep_with_next; }
  double first_part_height(double width) override;

  const ParagraphStyle& style() const { return style_; }
  // The number of lines of the last wrap().
  std::size_t line_count() const { return lines_.size(); }

  struct Line {
    std::vector<TextPiece> pieces;
    double width = 0;
  };

 private:
  Paragraph(ParagraphStyle style, std::vector<Line> lines, double before, double after);
  void lay_out(double width);

  std::vector<Span> spans_;
  ParagraphStyle style_;
  double space_before_;
  double space_after_;
  std::vector<Line> lines_;
  std::optional<double> laid_width_;  // the width the lines were made for
  bool fixed_lines_ = false;          // a part of a split paragraph
  double width_ = 0;
};

class Spacer : public Flowable {
 public:
  explicit Spacer(double height) : height_(height) {}
  double wrap(double) override { return height_; }
  void draw(Canvas&, double, double) const override {}
  bool is_spacer() const override { return true; }

 private:
  double height_;
};

class PageBreak : public Flowable {
 public:
  double wrap(double) override { return 0; }
  void draw(Canvas&, double, double) const override {}
  bool is_page_break() const override { return true; }
};

// Blocks kept on one page: when they do not fit in what is left of a page but
// fit on an empty one, they start a new page; taller than a page, they flow
// as usual.
class KeepTogether : public Flowable {
 public:
  explicit KeepTogether(Story blocks) : blocks_(std::move(blocks)) {}
  // The group's height with the spaces between its blocks.
  double wrap(double width) override;
  void draw(Canvas&, double, double) const override {}
  Story* kept_together() override { return &blocks_; }

 private:
  Story blocks_;
};

}  // namespace qs::documents::pdf
