// A flowing PDF document: a story of blocks laid out on pages of one size
// inside the margins, then every page decorated by the page routine (which
// knows the page number and the page count) and written with the standard
// fonts only, none embedded.
//
// Layout rules: a block that does not fit in what is left of the page is
// split there when it can (paragraphs between lines, tables between rows) or
// moved to the next page; the space before a block is dropped at the top of
// a page; a vertical space cut by a page end does not carry over. A block
// that cannot be split and does not fit even on an empty page makes build()
// throw LayoutError: nothing is ever cut off silently.
//
// Thread-safety: a PdfDocument and its story belong to one thread at a time;
// documents built on different threads share nothing.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "documents/pdf/canvas.h"
#include "documents/pdf/flowables.h"

namespace qs::documents::pdf {

struct PageSize {
  double width = mm(210);
  double height = mm(297);
};

inline constexpr PageSize kA4{mm(210), mm(297)};

struct Margins {
  double left = cm(2), right = cm(2), top = cm(2), bottom = cm(2);
};

// The document information dictionary.
struct DocumentInfo {
  std::string title;
  std::string author;
  std::string subject;
  std::string creator;
};

struct PageInfo {
  int number = 1;  // from 1
  int count = 1;
  PageSize size;
};

// Draws a page's decorations (headers, footers); runs once per page, before
// the page's own content is drawn over it.
using PageRoutine = std::function<void(Canvas& canvas, const PageInfo& page)>;

// The story cannot be laid out.
class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PdfDocument {
 public:
  PdfDocument(PageSize size, Margins margins, DocumentInfo info);

  void set_page_routine(PageRoutine routine) { routine_ = std::move(routine); }

  // The width and height of the frame the story flows in.
  double frame_width() const { return size_.width - margins_.left - margins_.right; }
  double frame_height() const { return size_.height - margins_.top - margins_.bottom; }

  // Lays `story` out and decorates the pages: one list of drawing
  // operations per page (at least one page). Throws LayoutError.
  std::vector<std::vector<DrawOp>> lay_out(Story story) const;

  // The PDF bytes of `story`. Throws LayoutError, or PdfError when the
  // drawing library fails.
  std::string build(Story story) const;

 private:
  PageSize size_;
  Margins margins_;
  DocumentInfo info_;
  PageRoutine routine_;
};

}  // namespace qs::documents::pdf
