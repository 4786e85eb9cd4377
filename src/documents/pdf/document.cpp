/*
 * Lays a story of blocks out on pages and renders those pages to PDF bytes. PageFlow takes blocks
 * from a queue and moves a cursor down the frame, and it opens a new page when a block does not
 * fit. Split parts and unpacked groups go back to the front of the queue. lay_out then runs the
 * page routine on each page, once the page count is known, with its decorations first. build
 * renders these lists through Renderer, which tracks the text object and font state for each page.
 */
#include "documents/pdf/document.h"

#include <deque>

#include "documents/pdf/haru.h"
#include "documents/pdf/text_encoding.h"
#include "platform/clock.h"

namespace qs::documents::pdf {

namespace {

// Tolerance for rounding, so a block exactly as tall as the space left still fits.
constexpr double kSlack = 1e-6;

// Places blocks on pages, top to bottom.
class PageFlow {
 public:
  PageFlow(double left, double top, double width, double height)
      : left_(left), top_(top), width_(width), height_(height) {
    // The first page exists before any block is placed, so even an empty story gives one page.
    new_page();
  }

  void run(Story story) {
    // A deque, because split remainders and group members are pushed to the front and must be
    // placed next.
    std::deque<FlowablePtr> queue;
    for (auto& block : story) queue.push_back(std::move(block));
    while (!queue.empty()) {
      FlowablePtr block = std::move(queue.front());
      queue.pop_front();
      place(std::move(block), queue);
    }
  }

  std::vector<Canvas> take_pages() { return std::move(pages_); }

 private:
  void new_page() {
    pages_.emplace_back();
    y_ = top_;
    empty_ = true;
  }
  // The space left is the distance from the cursor down to the frame's bottom edge.
  double remaining() const { return y_ - (top_ - height_); }

  bool fits(double height) const { return height <= remaining() + kSlack; }

  void place(FlowablePtr block, std::deque<FlowablePtr>& queue) {
    if (block->is_page_break()) {
      // A break on a page that is still empty is ignored, so repeated breaks never make blank
      // pages.
      if (!empty_) new_page();
      return;
    }
    if (Story* group = block->kept_together()) return unpack_group(*block, *group, queue);
    if (!empty_ && block->keep_with_next()) {
      const double needed = with_following(*block, queue);
      // The block moves to a new page only when it and its followers would fit on an empty page;
      // otherwise it flows where it is.
      if (!fits(needed) && needed <= height_ + kSlack) new_page();
    }
    // The space before a block is dropped at the top of a page.
    const double before = empty_ ? 0 : block->space_before();
    const double height = block->wrap(width_);
    if (fits(before + height)) return draw(*block, before, height);
    overflow(std::move(block), before, queue);
  }

  // A kept group starts a new page when it does not fit on this one but fits
  // on an empty one; its blocks then flow one by one.
  void unpack_group(Flowable& block, Story& group, std::deque<FlowablePtr>& queue) {
    const double height = block.wrap(width_);
    const double before = group.empty() ? 0 : group.front()->space_before();
    // A group taller than a whole page stays on the current page, and its blocks then split as
    // they come.
    if (!empty_ && !fits(before + height) && height <= height_ + kSlack) new_page();
    // Pushing from the last member to the first keeps the group's order at the queue's front.
    for (auto it = group.rbegin(); it != group.rend(); ++it) queue.push_front(std::move(*it));
  }

  // A block taller than what is left of the page: a space is cut short, a
  // splittable block is split, anything else goes to the next page.
  void overflow(FlowablePtr block, double before, std::deque<FlowablePtr>& queue) {
    // The spacer is dropped rather than carried to the next page.
    if (block->is_spacer()) return new_page();
    // The split is offered the height left after the space before; an empty result means the block
    // cannot be split there.
    Story parts = block->split(width_, remaining() - before);
    if (!parts.empty()) {
      draw(*parts[0], before, parts[0]->wrap(width_));
      new_page();
      // Stops before parts[0], which has just been drawn; the rest of the parts go back to the
      // queue in order.
      for (auto it = parts.rbegin(); it + 1 != parts.rend(); ++it) queue.push_front(std::move(*it));
      return;
    }
    // On an empty page, moving the block would loop forever, so an unsplittable block that is too
    // tall throws instead.
    if (empty_) throw LayoutError("un bloc est plus haut que la page et ne peut pas être coupé");
    new_page();
    queue.push_front(std::move(block));
  }

  // The height from `block`'s space before to the first part of the first
  // block after it that is not kept with its next.
  double with_following(Flowable& block, const std::deque<FlowablePtr>& queue) {
    double needed = block.space_before() + block.wrap(width_);
    double after = block.space_after();
    for (const FlowablePtr& next : queue) {
      if (next->is_page_break() || next->kept_together()) break;
      needed += after + next->space_before();
      // The chain ends at the first block not kept with its next, and only that block's first part
      // counts, since the rest may split onto later pages.
      if (!next->keep_with_next()) return needed + next->first_part_height(width_);
      needed += next->wrap(width_);
      after = next->space_after();
    }
    return needed;
  }

  void draw(Flowable& block, double before, double height) {
    y_ -= before;
    block.draw(pages_.back(), left_, y_);
    y_ -= height;
    // The space after is clamped to what is left of the page, and max guards against a negative
    // remainder, so the space never carries over.
    y_ -= std::min(block.space_after(), std::max(0.0, remaining()));
    empty_ = false;
  }

  double left_, top_, width_, height_;
  std::vector<Canvas> pages_;
  double y_ = 0;
  bool empty_ = true;
};

// Renders recorded pages with the drawing library.
class Renderer {
 public:
  explicit Renderer(HaruDocument& doc) : doc_(doc) {}

  void page(const PageSize& size, const std::vector<DrawOp>& ops) {
    page_ = HPDF_AddPage(doc_.get());
    if (!page_) doc_.check(HPDF_GetError(doc_.get()), "page");
    doc_.check(HPDF_Page_SetWidth(page_, real(size.width)), "page");
    doc_.check(HPDF_Page_SetHeight(page_, real(size.height)), "page");
    // The text state is reset for each page, because a new page has no open text object and no
    // font set.
    in_text_ = false;
    font_ = nullptr;
    for (const DrawOp& op : ops) std::visit([this](const auto& o) { draw(o); }, op);
    // Closes a text object left open by the page's last text operation.
    end_text();
  }

 private:
  static HPDF_REAL real(double v) { return static_cast<HPDF_REAL>(v); }

  void end_text() {
    if (in_text_) doc_.check(HPDF_Page_EndText(page_), "texte");
    in_text_ = false;
  }

  void draw(const TextOp& op) {
    // Empty text is skipped and does not open a text object.
    if (op.bytes.empty()) return;
    if (!in_text_) {
      doc_.check(HPDF_Page_BeginText(page_), "texte");
      in_text_ = true;
      // Forgetting the font forces SetFontAndSize after every BeginText.
      font_ = nullptr;
    }
    HPDF_Font font = doc_.font(op.font);
    // Font and size are sent only when they change within the open text object.
    if (font != font_ || op.size != size_) {
      doc_.check(HPDF_Page_SetFontAndSize(page_, font, real(op.size)), "police");
      font_ = font;
      size_ = op.size;
    }
    doc_.check(HPDF_Page_SetRGBFill(page_, real(op.color.r), real(op.color.g), real(op.color.b)), "couleur");
    doc_.check(HPDF_Page_TextOut(page_, real(op.x), real(op.y), op.bytes.c_str()), "texte");
  }

  void draw(const LineOp& op) {
    // A text object is closed before any path is drawn, since PDF does not allow path construction
    // inside BT/ET.
    end_text();
    const LineStyle& s = op.style;
    doc_.check(HPDF_Page_SetLineWidth(page_, real(s.width)), "trait");
    doc_.check(HPDF_Page_SetRGBStroke(page_, real(s.color.r), real(s.color.g), real(s.color.b)), "trait");
    std::vector<HPDF_UINT16> dash;
    // Each dash length becomes at least 1 point, and the pattern is cut to 8 lengths.
    for (int d : s.dash) dash.push_back(static_cast<HPDF_UINT16>(std::max(1, d)));
    dash.resize(std::min<std::size_t>(dash.size(), 8));
    doc_.check(HPDF_Page_SetDash(page_, dash.empty() ? nullptr : dash.data(), static_cast<HPDF_UINT>(dash.size()), 0),
               "trait");
    doc_.check(HPDF_Page_MoveTo(page_, real(op.x1), real(op.y1)), "trait");
    doc_.check(HPDF_Page_LineTo(page_, real(op.x2), real(op.y2)), "trait");
    doc_.check(HPDF_Page_Stroke(page_), "trait");
  }

  void draw(const RectOp& op) {
    end_text();
    doc_.check(HPDF_Page_SetRGBFill(page_, real(op.fill.r), real(op.fill.g), real(op.fill.b)), "fond");
    doc_.check(HPDF_Page_Rectangle(page_, real(op.x), real(op.y), real(op.width), real(op.height)), "fond");
    doc_.check(HPDF_Page_Fill(page_), "fond");
  }

  HaruDocument& doc_;
  HPDF_Page page_ = nullptr;
  bool in_text_ = false;
  HPDF_Font font_ = nullptr;
  double size_ = 0;
};

void set_info(HaruDocument& doc, HPDF_InfoType type, const std::string& value) {
  // Empty fields are left out of the information dictionary.
  if (value.empty()) return;
  doc.check(HPDF_SetInfoAttr(doc.get(), type, pdf_doc_encoding(value).c_str()), "propriétés");
}

void set_creation_date(HaruDocument& doc) {
  const std::tm now = platform::local_time(platform::now_seconds());
  HPDF_Date date{};
  // std::tm counts years from 1900 and months from 0.
  date.year = now.tm_year + 1900;
  date.month = now.tm_mon + 1;
  date.day = now.tm_mday;
  date.hour = now.tm_hour;
  date.minutes = now.tm_min;
  date.seconds = now.tm_sec;
  date.ind = ' ';
  doc.check(HPDF_SetInfoDateAttr(doc.get(), HPDF_INFO_CREATION_DATE, date), "propriétés");
}

}  // namespace

PdfDocument::PdfDocument(PageSize size, Margins margins, DocumentInfo info)
    : size_(size), margins_(margins), info_(std::move(info)) {}

std::vector<std::vector<DrawOp>> PdfDocument::lay_out(Story story) const {
  // The frame's top is measured from the page's bottom, so it sits at the page height minus the
  // top margin.
  PageFlow frame(margins_.left, size_.height - margins_.top, frame_width(), frame_height());
  frame.run(std::move(story));
  std::vector<Canvas> contents = frame.take_pages();
  std::vector<std::vector<DrawOp>> pages;
  const int count = static_cast<int>(contents.size());
  for (int i = 0; i < count; ++i) {
    Canvas decorations;
    // Runs after layout so the routine knows the page count; its operations come first, so the
    // content draws over them.
    if (routine_) routine_(decorations, PageInfo{i + 1, count, size_});
    std::vector<DrawOp> ops = decorations.take_ops();
    std::vector<DrawOp> content = contents[static_cast<std::size_t>(i)].take_ops();
    ops.insert(ops.end(), std::make_move_iterator(content.begin()), std::make_move_iterator(content.end()));
    pages.push_back(std::move(ops));
  }
  return pages;
}

std::string PdfDocument::build(Story story) const {
  const auto pages = lay_out(std::move(story));
  HaruDocument doc;
  set_info(doc, HPDF_INFO_TITLE, info_.title);
  set_info(doc, HPDF_INFO_AUTHOR, info_.author);
  set_info(doc, HPDF_INFO_SUBJECT, info_.subject);
  set_info(doc, HPDF_INFO_CREATOR, info_.creator);
  set_creation_date(doc);
  Renderer renderer(doc);
  // Every page has the same size, and the pages are rendered in layout order.
  for (const auto& ops : pages) renderer.page(size_, ops);
  return doc.bytes();
}

}  // namespace qs::documents::pdf
