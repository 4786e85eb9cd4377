// The PDF layout: encoding for the standard fonts, line filling, page flow,
// tables, kept groups and the page routine, read from the recorded pages.
#include <gtest/gtest.h>

#include "documents/pdf/document.h"
#include "documents/pdf/table.h"
#include "documents/pdf/text_encoding.h"

namespace qs::documents::pdf {
namespace {

using Pages = std::vector<std::vector<DrawOp>>;

// Copies out only the text operations of a page, in the order they were recorded; lines,
// rectangles and other operations are skipped.
std::vector<TextOp> texts(const std::vector<DrawOp>& page) {
  std::vector<TextOp> out;
  for (const auto& op : page) {
    if (const auto* t = std::get_if<TextOp>(&op)) out.push_back(*t);
  }
  return out;
}

// Copies out only the line operations of a page, in recorded order; the table test uses it to
// count dashed rules.
std::vector<LineOp> lines(const std::vector<DrawOp>& page) {
  std::vector<LineOp> out;
  for (const auto& op : page) {
    if (const auto* l = std::get_if<LineOp>(&op)) out.push_back(*l);
  }
  return out;
}

// The page's text, one string per baseline from top to bottom.
std::vector<std::string> text_lines(const std::vector<DrawOp>& page) {
  std::vector<std::pair<double, std::string>> rows;
  for (const TextOp& t : texts(page)) {
    // A text operation whose y is within 0.01 of the previous one joins the current row, so pieces
    // on one baseline must be recorded next to each other. Switched-font spans such as "Label : "
    // and "valeur" become one string, and the table header cells "Jour" and "Matin" become
    // "JourMatin".
    if (rows.empty() || std::abs(rows.back().first - t.y) > 0.01) rows.emplace_back(t.y, "");
    rows.back().second += t.bytes;
  }
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.second);
  return out;
}

// A small page (frame 200 x 100 points) so that flows break quickly.
PdfDocument small_document() {
  return PdfDocument(PageSize{300, 200}, Margins{50, 50, 50, 50}, DocumentInfo{});
}

// Each call returns a fresh copy, so a test that changes indent or spacing affects only the
// paragraphs it builds from that copy.
ParagraphStyle body() {
  ParagraphStyle s = standard_style("Normal");  // Helvetica 10/12
  return s;
}

TEST(PdfEncoding, EveryCharacterShowsOrIsVisiblyReplaced) {
  using Kind = EncodedChar::Kind;
  // The expected table has 14 entries for this input: the soft hyphen and the zero-width space
  // give no entry, "\r\n" gives a single line break, "e" followed by a combining accent gives one
  // glyph, and the emoji and the lone invalid byte each become '?'.
  const auto chars = encode_text("é→≤≥😀\u00AD\u200Bx e\u0301\xff\r\n\tŒ\u202F:");
  struct Expected {
    Kind kind;
    unsigned char code;
    bool symbol;
  };
  const Expected expected[] = {
      {Kind::Glyph, 0xE9, false}, {Kind::Glyph, 0xAE, true},  {Kind::Glyph, 0xA3, true},
      {Kind::Glyph, 0xB3, true},  {Kind::Glyph, '?', false},  {Kind::Glyph, 'x', false},
      {Kind::Space, 0x20, false}, {Kind::Glyph, 0xE9, false},  // composed
      {Kind::Glyph, '?', false},                                 // invalid byte
      {Kind::LineBreak, 0, false}, {Kind::Tab, 0x20, false},   {Kind::Glyph, 0x8C, false},
      {Kind::Glyph, 0xA0, false},  // narrow no-break space stays unbreakable
      {Kind::Glyph, ':', false},
  };
  // The size is asserted first so that the loop never reads past the end of expected; each failure
  // is tagged with its index.
  ASSERT_EQ(chars.size(), std::size(expected));
  for (std::size_t i = 0; i < chars.size(); ++i) {
    EXPECT_EQ(chars[i].kind, expected[i].kind) << i;
    EXPECT_EQ(chars[i].code, expected[i].code) << i;
    EXPECT_EQ(chars[i].symbol, expected[i].symbol) << i;
  }
  // The literal is split after "\xe9" because 'e' is a hex digit: written as "\xe9e" it would be
  // read as one escape and not as a byte followed by 'e'.
  EXPECT_EQ(pdf_doc_encoding("Horaires — Année"), "Horaires \x84 Ann\xe9" "e");
}

TEST(PdfLayout, ParagraphLinesStayInsideTheFrame) {
  // A 300 x 400 page with 50-point margins gives a frame from x 50 to x 250; the 20-point left
  // indent moves the left edge to 70. These are the bounds checked below.
  PdfDocument doc(PageSize{300, 400}, Margins{50, 50, 50, 50}, DocumentInfo{});
  ParagraphStyle style = body();
  style.left_indent = 20;
  Story story = make_story(std::make_unique<Paragraph>(
      "Un texte assez long pour tenir sur plusieurs lignes dans un cadre étroit, avec "
      "Anticonstitutionnellementanticonstitutionnellement un mot plus long qu'une ligne.\nFin.",
      style));
  const Pages pages = doc.lay_out(std::move(story));
  ASSERT_EQ(pages.size(), 1u);
  const auto rows = text_lines(pages[0]);
  ASSERT_GE(rows.size(), 5u);
  // The explicit "\n" puts "Fin." on a row of its own, so it must be the last row.
  EXPECT_EQ(rows.back(), "Fin.");
  for (const TextOp& t : texts(pages[0])) {
    EXPECT_GE(t.x, 70 - 1e-6);
    // Each piece's right edge is its x plus its measured width in its own font and size. The
    // overlong word must also be cut into pieces that stay within 250. The 1e-6 tolerance absorbs
    // floating-point rounding.
    EXPECT_LE(t.x + text_width(t.font, t.bytes, t.size), 250 + 1e-6) << t.bytes;
  }
  // The text, joined again, is the text given (wrapped only at blanks, except
  // the word longer than a line).
  std::string joined;
  // Rows are joined with '|' so that line ends show; " |" would mean a row was drawn ending with a
  // blank.
  for (const auto& r : rows) joined += r + "|";
  EXPECT_NE(joined.find("Un texte assez long"), std::string::npos);
  EXPECT_EQ(joined.find(" |"), std::string::npos);  // no blank drawn at a line's end
}

TEST(PdfLayout, InlineSpansSwitchFontsAndSymbolsUseTheSymbolFont) {
  // As the expected fonts show, a true second Span argument selects the bold face and a true third
  // argument selects the oblique face.
  Story story = make_story(std::make_unique<Paragraph>(
      std::vector<Span>{Span{"Label : "}, Span{"valeur", true}, Span{" a < b → c", false, true}}, body()));
  const Pages pages = small_document().lay_out(std::move(story));
  std::vector<std::pair<Font, std::string>> pieces;
  for (const TextOp& t : texts(pages[0])) pieces.emplace_back(t.font, t.bytes);
  // The arrow is taken out of the oblique run and drawn alone in the Symbol font, which splits
  // that run into two pieces around it; the '<' stays in the text font.
  const std::vector<std::pair<Font, std::string>> expected = {{Font::Helvetica, "Label : "},
                                                              {Font::HelveticaBold, "valeur"},
                                                              {Font::HelveticaOblique, " a < b "},
                                                              {Font::Symbol, "\xae"},
                                                              {Font::HelveticaOblique, " c"}};
  EXPECT_EQ(pieces, expected);
}

TEST(PdfLayout, ParagraphsSplitAcrossPagesAndThePageRoutineKnowsTheCount) {
  PdfDocument doc = small_document();
  std::vector<std::pair<int, int>> seen;
  // The routine must receive the final page count on every call, including the call for page 1 (3,
  // 3, 3 here).
  doc.set_page_routine([&](Canvas& canvas, const PageInfo& page) {
    seen.emplace_back(page.number, page.count);
    // The footer sits at y 20, below the 50-point bottom margin, and is right-aligned on x 250,
    // the frame's right edge.
    canvas.draw_string(250, 20, "Page " + std::to_string(page.number) + " sur " + std::to_string(page.count),
                       FontFace{}, 8, kBlack, Align::Right);
  });
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "Ligne " + std::to_string(i) + "\n";
  const Pages pages = doc.lay_out(make_story(std::make_unique<Paragraph>(text, body())));
  // 100 points of frame hold 8 lines of 12 points.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  int line = 1;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto rows = text_lines(pages[p]);
    // The footer is the first row even though it is at the bottom of the page, so the page
    // routine's drawing must be recorded before the flowed text.
    EXPECT_EQ(rows.front(), "Page " + std::to_string(p + 1) + " sur 3");
    // The counter carries on across pages, so every line must appear once and in order, with none
    // lost or repeated.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], "Ligne " + std::to_string(line++));
    for (const TextOp& t : texts(pages[p])) {
      if (t.y > 40) {
        // Text above y 40 excludes the footer at 20; the frame's top is 200 − 50 = 150, and y
        // grows upward.
        EXPECT_LE(t.y, 150) << "above the frame";
      }
    }
  }
  EXPECT_EQ(line, 21);
}

TEST(PdfLayout, SpaceBeforeIsDroppedAtTheTopOfAPage) {
  ParagraphStyle spaced = body();
  // 30 points are asked for before each paragraph.
  spaced.space_before = 30;
  const Pages pages = small_document().lay_out(
      make_story(std::make_unique<Paragraph>("A", spaced), std::make_unique<PageBreak>(),
                 std::make_unique<Paragraph>("B", spaced)));
  ASSERT_EQ(pages.size(), 2u);
  // "A" starts page 1 and "B" starts page 2 after the forced break. Equal baselines show that the
  // 30 points were applied on neither page.
  EXPECT_DOUBLE_EQ(texts(pages[0])[0].y, texts(pages[1])[0].y);
}

std::unique_ptr<Table> days_table(int body_rows) {
  // The columns are 60 and 100 points wide, 160 in all, inside the 200-point frame.
  auto table = std::make_unique<Table>(std::vector<double>{60, 100});
  ParagraphStyle th = body();
  th.face.bold = true;
  table->add_row(make_row(make_story(std::make_unique<Paragraph>("Jour", th)),
                          make_story(std::make_unique<Paragraph>("Matin", th))));
  for (int i = 0; i < body_rows; ++i) {
    // The second cell of each body row is empty, so each body row yields exactly one text row,
    // "J<i>".
    table->add_row(make_row(make_story(std::make_unique<Paragraph>("J" + std::to_string(i), body())), Story{}));
  }
  // Row 0 is the header and must be repeated at the top of every page.
  table->repeat_rows(1);
  // Both styling calls cover the two columns. Row 0 gets a background, which is recorded as a
  // rectangle, and a solid rule; rows 1 to the last get a dashed rule. The count of 12 × 2 checked
  // below depends on this split.
  table->style_cells(0, 0, 0, 1, [](CellStyle& s) {
    s.background = Color::hex("#eff6ff");
    s.bottom = LineStyle{0.5, Color::hex("#cbd5e1"), {}};
  });
  table->style_cells(1, 0, table->row_count() - 1, 1, [](CellStyle& s) { s.bottom = LineStyle{0.3, kBlack, {2, 2}}; });
  return table;
}

TEST(PdfLayout, TablesSplitBetweenRowsAndRepeatTheirHeader) {
  // A header plus 12 body rows of 12 points cannot fit in a 100-point frame, so the table must
  // break between rows.
  const Pages pages = small_document().lay_out(make_story(days_table(12)));
  ASSERT_GE(pages.size(), 2u);
  int body_rows = 0;
  for (const auto& page : pages) {
    const auto rows = text_lines(page);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "JourMatin");
    // Every row after the repeated header is a body row; the sum over all pages must be 12, with
    // no row lost or repeated.
    body_rows += static_cast<int>(rows.size()) - 1;
    bool background = false;
    for (const auto& op : page) background = background || std::holds_alternative<RectOp>(op);
    EXPECT_TRUE(background);
  }
  EXPECT_EQ(body_rows, 12);
  std::size_t dashed = 0;
  for (const auto& page : pages) {
    // The bool adds 1 for each rule whose dash pattern is {2, 2}; the header's solid rule has no
    // dash and is not counted.
    for (const LineOp& l : lines(page)) dashed += l.style.dash == std::vector<int>{2, 2};
  }
  EXPECT_EQ(dashed, 12u * 2u);  // under every body cell
}

TEST(PdfLayout, KeptGroupsMoveWholeAndHeadingsStayWithTheirText) {
  // Builds n lines named prefix0 to prefix(n-1), with "\n" between them but none after the last.
  auto lines_of = [](int n, const std::string& prefix) {
    std::string t;
    for (int i = 0; i < n; ++i) t += prefix + std::to_string(i) + (i + 1 < n ? "\n" : "");
    return t;
  };
  // 6 lines used; a group of 4 lines does not fit in the 2 left: new page.
  Story story = make_story(std::make_unique<Paragraph>(lines_of(6, "a"), body()),
                           std::make_unique<KeepTogether>(make_story(std::make_unique<Paragraph>(lines_of(4, "g"), body()))));
  Pages pages = small_document().lay_out(std::move(story));
  ASSERT_EQ(pages.size(), 2u);
  // The whole group moved, so its first line starts page 2.
  EXPECT_EQ(text_lines(pages[1]).front(), "g0");

  // A heading with one line left under it goes to the next page with its text.
  ParagraphStyle heading = standard_style("Heading2");
  // The heading gets body metrics and no extra space, so it takes exactly one 12-point line. After
  // 7 body lines (84 points) only that one line is left: the heading would fit alone, but it must
  // move with its text.
  heading.size = 10;
  heading.leading = 12;
  heading.space_before = 0;
  heading.space_after = 0;
  story = make_story(std::make_unique<Paragraph>(lines_of(7, "a"), body()), std::make_unique<Paragraph>("Titre", heading),
                     std::make_unique<Paragraph>(lines_of(3, "t"), body()));
  pages = small_document().lay_out(std::move(story));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(text_lines(pages[1]).front(), "Titre");

  // A group taller than a page flows as usual.
  story = make_story(std::make_unique<KeepTogether>(make_story(std::make_unique<Paragraph>(lines_of(12, "g"), body()))));
  pages = small_document().lay_out(std::move(story));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(text_lines(pages[0]).size(), 8u);
}

TEST(PdfLayout, ABlockThatCanNeverFitIsAnErrorNotACut) {
  auto table = std::make_unique<Table>(std::vector<double>{100});
  // A 500-point row exceeds the 100-point frame height of every page, so no page break can ever
  // make it fit.
  table->add_empty_row(500);
  EXPECT_THROW(small_document().lay_out(make_story(std::move(table))), LayoutError);
}

}  // namespace
}  // namespace qs::documents::pdf
