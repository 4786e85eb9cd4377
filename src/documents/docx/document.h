// A small writer of Office Open XML word-processing documents (.docx).
//
// A Document starts as the blank document below and is filled through
// handles (Story, Paragraph, Run, Table, Cell) that point into its XML; each
// handle also gives its raw element (pugixml), so callers may add elements the
// handles do not cover. Properties are inserted where the schema's sequence
// puts them, whatever the order of the calls, so the package stays valid.
//
// The blank document: A4 portrait, margins 2 cm left and right and 2.5 cm top
// and bottom, header and footer 1.25 cm from the edge; body text Arial 11 pt,
// French, single line spacing, no space between paragraphs; one section.
// Header and footer parts exist only once asked for. Styles: "Normal" and the
// paragraph styles "Header" and "Footer" based on it.
//
// Units: every length is in points (1/72 inch); the XML's twentieths and
// half-points are computed here.
//
// Text: what is given as text is always written as text (XML-escaped by the
// serialiser); line feeds become line breaks, tabs become tabs, and the
// characters XML cannot carry (control characters, invalid UTF-8) are
// dropped or replaced by U+FFFD.
//
// Thread-safety: a Document and its handles belong to one thread at a time;
// distinct documents are independent.
#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::documents::docx {

constexpr double inches(double value) { return value * 72.0; }
constexpr double centimetres(double value) { return value * 72.0 / 2.54; }

enum class Align { Left, Center, Right };

// The look of a run. Absent values are inherited from the paragraph's style.
struct RunStyle {
  std::optional<std::string> font;  // written to all four w:rFonts attributes
  std::optional<double> size;       // points
  bool bold = false;
  bool italic = false;
  bool superscript = false;
  std::optional<std::string> color;  // "RRGGBB"
};

// One border line (paragraph or table border): w:val, width in eighths of a
// point (w:sz), distance in points (w:space), colour "RRGGBB" or "auto".
struct Border {
  std::string val = "single";
  int size = 4;
  int space = 0;
  std::string color = "auto";
};

// Returns the child element `name` of `parent`, creating it at the place the
// schema's sequence `order` gives it among the existing children (at the end
// when `name` is not in `order`).
pugi::xml_node ordered_child(pugi::xml_node parent, const char* name, const std::vector<const char*>& order);

// Writes `style` into a run-properties element (w:rPr of a run, of a
// paragraph mark or of a style).
void apply_run_style(pugi::xml_node run_properties, const RunStyle& style);

// A run (w:r).
class Run {
 public:
  explicit Run(pugi::xml_node node) : node_(node) {}

  // Appends text: "\n", "\r\n" and "\r" each become one line break, "\t" a tab.
  Run& text(std::string_view text);
  Run& line_break();
  Run& tab();
  Run& style(const RunStyle& style);
  // The run properties (w:rPr), created when absent.
  pugi::xml_node properties();
  pugi::xml_node node() const { return node_; }

 private:
  void append_text_element(const std::string& text);
  pugi::xml_node node_;
};

// A paragraph (w:p).
class Paragraph {
 public:
  explicit Paragraph(pugi::xml_node node) : node_(node) {}

  // The paragraph style (w:pStyle), such as "Footer".
  Paragraph& style(std::string_view style_id);
  Paragraph& align(Align align);
  // Space before and after, in points; an absent value is left as it is.
  Paragraph& spacing(std::optional<double> before, std::optional<double> after);
  // Line spacing as a multiple of single spacing (1.15 → w:line 276, auto).
  Paragraph& line_spacing(double multiple);
  Paragraph& left_indent(double points);
  // A paragraph border (w:pBdr): side is "top", "left", "bottom" or "right".
  Paragraph& border(const char* side, const Border& border);
  // The look of the paragraph mark: it sets the height of an empty paragraph,
  // and word processors give it to field results that carry no look of their own.
  Paragraph& mark_style(const RunStyle& style);

  // Appends a run holding `text` (see Run::text), with `style`.
  Run add_run(std::string_view text = {}, const RunStyle& style = {});
  // Appends a field run: w:fldChar begin, w:instrText `instruction`, w:fldChar
  // end; the word processor computes the result when it lays the page out.
  Run add_field(std::string_view instruction, const RunStyle& style = {});

  // The paragraph properties (w:pPr), created when absent.
  pugi::xml_node properties();
  pugi::xml_node node() const { return node_; }

 private:
  pugi::xml_node node_;
};

// A table cell (w:tc); it always holds at least one paragraph.
class Cell {
 public:
  explicit Cell(pugi::xml_node node) : node_(node) {}
  // The cell's first paragraph.
  Paragraph paragraph();
  Paragraph add_paragraph();
  pugi::xml_node properties();
  pugi::xml_node node() const { return node_; }

 private:
  pugi::xml_node node_;
};

// A table (w:tbl) with a fixed layout: its width is the sum of its columns,
// and every cell keeps its column's width.
class Table {
 public:
  explicit Table(pugi::xml_node node) : node_(node) {}
  // Throws std::out_of_range outside the table.
  Cell cell(std::size_t row, std::size_t column);
  // Sets the six table borders (w:tblBorders: top, left, bottom, right,
  // insideH, insideV) to `border`.
  Table& borders(const Border& border);
  // The table properties (w:tblPr), created when absent.
  pugi::xml_node properties();
  pugi::xml_node node() const { return node_; }

 private:
  pugi::xml_node node_;
};

// A place that holds paragraphs and tables: the body, a header or a footer.
class Story {
 public:
  Story(pugi::xml_node container, pugi::xml_node before) : container_(container), before_(before) {}
  Paragraph add_paragraph();
  // A table of `rows` rows with the given column widths (points).
  Table add_table(std::size_t rows, const std::vector<double>& column_widths);
  pugi::xml_node node() const { return container_; }

 private:
  pugi::xml_node insert(const char* name);
  pugi::xml_node container_;
  pugi::xml_node before_;  // the body's w:sectPr; null for headers and footers
};

// Core properties of the package.
struct Properties {
  std::string title;
  std::string subject;
  std::string creator = "Quillstone";
};

class Document {
 public:
  // A blank document.
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  Story body();
  // The section's default header and footer, created at the first call.
  Story header();
  Story footer();

  // The style `style_id` of the style part (w:style), such as "Normal".
  // Throws std::out_of_range when there is no such style.
  pugi::xml_node style(std::string_view style_id);
  // The run properties (w:rPr) of the style `style_id`, created when absent.
  // Throws std::out_of_range when there is no such style.
  pugi::xml_node style_run_properties(std::string_view style_id);

  void set_properties(const Properties& properties);

  // The package as .docx bytes (ZIP, DEFLATE). Creation and modification
  // times are the program's clock. Throws std::runtime_error when the
  // package cannot be built.
  std::string to_bytes() const;

  // Writes the package to `path`, replacing a file of that name. Throws
  // std::runtime_error (French text naming the path) when it cannot be
  // written, for instance when the folder is missing.
  void save(const std::filesystem::path& path) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace qs::documents::docx
