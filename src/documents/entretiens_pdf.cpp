/*
 * Lays out the same pupil record as a PDF with the pdf flowable library. The constructor takes
 * owned copies of the pupil, support plans, interviews and school-year label, and registers the
 * named paragraph styles. build() turns that data into a Story of paragraphs, spacers and one-cell
 * tables that act as rules. document() makes an A4 PdfDocument whose page routine draws the header
 * and footer on each page's canvas. pages(), to_bytes() and generate() each call document() and
 * build() anew, so nothing is cached between calls.
 */
#include "documents/entretiens_pdf.h"

#include "documents/output_file.h"
#include "documents/pdf/table.h"
#include "documents/record_rules.h"

namespace qs::documents {

namespace {

using pdf::cm;
using pdf::Color;
using pdf::FontFace;
using pdf::ParagraphStyle;

FontFace face(pdf::Family family, bool bold = false, bool italic = false) { return FontFace{family, bold, italic}; }

// A table of one empty cell whose top edge is the rule.
std::unique_ptr<pdf::Table> rule(const pdf::LineStyle& line) {
  // One 16 cm column with one empty row; only the cell's top edge gets a line style, so the table
  // shows as a single horizontal rule.
  auto table = std::make_unique<pdf::Table>(std::vector<double>{cm(16)});
  table->add_empty_row();
  table->cell_style(0, 0).top = line;
  return table;
}

}  // namespace

EntretiensPdfGenerator::EntretiensPdfGenerator(EleveRecord eleve, Accompagnements accompagnements,
                                               Entretiens entretiens, std::string annee_scolaire)
    : eleve_(std::move(eleve)),
      accompagnements_(std::move(accompagnements)),
      entretiens_(std::move(entretiens)),
      annee_scolaire_(std::move(annee_scolaire)) {
  // The styles must be registered before build() or _add_entretien look them up by name.
  _setup_custom_styles();
}

void EntretiensPdfGenerator::_setup_custom_styles() {
  const Color blue = Color::hex(BLUE_DARK);
  // Each derived style starts from a standard one under a new name; only the fields set below
  // differ from it.
  ParagraphStyle title = pdf::derive_style(pdf::standard_style("Heading1"), "CustomTitle");
  title.face = face(pdf::Family::Helvetica, true);
  title.size = 18;
  title.color = blue;
  title.space_after = 12;
  title.align = pdf::Align::Center;

  ParagraphStyle subtitle = pdf::derive_style(pdf::standard_style("Heading2"), "CustomSubtitle");
  subtitle.face = face(pdf::Family::Helvetica, true);
  subtitle.size = 14;
  subtitle.color = blue;
  subtitle.space_before = 12;
  subtitle.space_after = 3;

  const ParagraphStyle normal = pdf::standard_style("Normal");
  ParagraphStyle info = pdf::derive_style(normal, "CustomInfo");
  info.face = face(pdf::Family::Courier);
  info.size = 11;
  info.leading = 14;
  info.space_after = 6;

  ParagraphStyle details = pdf::derive_style(normal, "CustomDetails");
  details.face = face(pdf::Family::Helvetica, false, true);
  details.size = 10;
  details.space_before = 3;
  details.space_after = 6;
  details.keep_with_next = true;  // the details line stays with its interview's text

  ParagraphStyle content = pdf::derive_style(normal, "CustomContent");
  content.face = face(pdf::Family::Helvetica);
  content.size = 11;
  content.leading = 14;
  content.space_before = 6;
  content.space_after = 12;

  // Each style is stored under its own name. build() and _add_entretien fetch them with at() by
  // these names, so a renamed style must be renamed where it is used. The standard Normal style is
  // stored too, for the no-interview message.
  for (const ParagraphStyle& s : {title, subtitle, info, details, content, normal}) styles_[s.name] = s;
}

void EntretiensPdfGenerator::_add_dotted_line(pdf::Story& story) {
  // The dotted and solid rules differ only in the third LineStyle field: {2, 2} here, empty for
  // the solid one.
  story.push_back(rule(pdf::LineStyle{1.0, Color::hex(GRAY_LIGHT), {2, 2}}));
}

void EntretiensPdfGenerator::_add_solid_line(pdf::Story& story) {
  // 0.2 cm spacers on both sides keep the rule clear of the interviews around it.
  story.push_back(std::make_unique<pdf::Spacer>(cm(0.2)));
  story.push_back(rule(pdf::LineStyle{1.0, Color::hex(GRAY_LIGHT), {}}));
  story.push_back(std::make_unique<pdf::Spacer>(cm(0.2)));
}

void EntretiensPdfGenerator::_add_entretien(pdf::Story& story, const EntretienRecord& entretien) const {
  // true asks for the time as well as the date, as in the Word heading.
  story.push_back(std::make_unique<pdf::Paragraph>("Entretien du " + _format_date(entretien.date, true),
                                                   styles_.at("CustomSubtitle")));
  // The details paragraph is added only when live_details_line returns non-empty text.
  if (const std::string details = live_details_line(entretien); !details.empty()) {
    story.push_back(std::make_unique<pdf::Paragraph>(details, styles_.at("CustomDetails")));
  }
  story.push_back(std::make_unique<pdf::Paragraph>(entretien.contenu, styles_.at("CustomContent")));
}

pdf::Story EntretiensPdfGenerator::build() const {
  pdf::Story story;
  story.push_back(
      std::make_unique<pdf::Paragraph>(record_title(eleve_.nom, eleve_.prenom), styles_.at("CustomTitle")));
  story.push_back(std::make_unique<pdf::Spacer>(cm(0.3)));

  // The count passed is entretiens_.size(), which is 0 when the list is empty.
  for (const auto& [label, value] : student_info_items(eleve_, accompagnements_, entretiens_.size())) {
    story.push_back(std::make_unique<pdf::Paragraph>(
        std::vector<pdf::Span>{pdf::Span{label}, pdf::Span{value, true}}, styles_.at("CustomInfo")));
  }

  story.push_back(std::make_unique<pdf::Spacer>(cm(0.3)));
  _add_dotted_line(story);
  story.push_back(std::make_unique<pdf::Spacer>(cm(0.3)));

  for (std::size_t i = 0; i < entretiens_.size(); ++i) {
    _add_entretien(story, entretiens_[i]);
    // Rules go only between interviews: three interviews give interview, rule, interview, rule,
    // interview.
    if (i + 1 < entretiens_.size()) _add_solid_line(story);
  }
  // With no interview the loop above adds nothing, and this message ends the story.
  if (entretiens_.empty()) {
    story.push_back(std::make_unique<pdf::Paragraph>(
        std::vector<pdf::Span>{pdf::Span{"Aucun entretien réalisé pour cet élève.", false, true}},
        styles_.at("Normal")));
  }
  return story;
}

void EntretiensPdfGenerator::_draw_footer(pdf::Canvas& canvas, const pdf::PageInfo& page) const {
  const FontFace helvetica = face(pdf::Family::Helvetica);
  const Color gray = Color::hex(GRAY_TEXT);
  // Only the current page number is drawn, with no page total, unlike the Word footer's "Page n
  // sur N".
  canvas.draw_string(cm(2), cm(1.5), "Exporté le " + today_ddmmyyyy() + " depuis Quillstone.", helvetica, 9, gray);
  canvas.draw_string(cm(19), cm(1.5), "Page " + std::to_string(page.number), helvetica, 9, gray,
                     pdf::Align::Right);
}

void EntretiensPdfGenerator::_first_page(pdf::Canvas& canvas, const pdf::PageInfo& page) const {
  const FontFace helvetica = face(pdf::Family::Helvetica);
  canvas.draw_string(cm(2), cm(27.7), annee_scolaire_, helvetica, 11);
  // The class is drawn only when it is present and non-empty, as plain "Classe : ..." text with no
  // superscript.
  if (eleve_.classe && !eleve_.classe->empty()) {
    canvas.draw_string(cm(19), cm(27.7), "Classe : " + *eleve_.classe, helvetica, 11, pdf::kBlack,
                       pdf::Align::Right);
  }
  _draw_footer(canvas, page);
}

void EntretiensPdfGenerator::_later_pages(pdf::Canvas& canvas, const pdf::PageInfo& page) const {
  // Later pages get the same header and footer as the first.
  _first_page(canvas, page);
}

pdf::PdfDocument EntretiensPdfGenerator::document() const {
  pdf::PdfDocument doc(pdf::kA4, pdf::Margins{cm(2), cm(2), cm(3), cm(2.5)},
                       pdf::DocumentInfo{record_title(eleve_.nom, eleve_.prenom), "Quillstone",
                                         "Synthèse des entretiens", "Quillstone"});
  // The routine captures this, so the returned document must not be used after the generator is
  // destroyed.
  doc.set_page_routine([this](pdf::Canvas& canvas, const pdf::PageInfo& page) {
    if (page.number == 1) {
      _first_page(canvas, page);
    } else {
      _later_pages(canvas, page);
    }
  });
  return doc;
}

// Lays out a fresh story without producing bytes, returning each page's drawing operations.
std::vector<std::vector<pdf::DrawOp>> EntretiensPdfGenerator::pages() const { return document().lay_out(build()); }

// PdfDocument::build renders the story produced by this generator's own build().
std::string EntretiensPdfGenerator::to_bytes() const { return document().build(build()); }

void EntretiensPdfGenerator::generate(const std::filesystem::path& filepath) const {
  // to_bytes() runs before write_file is called, so a layout failure throws before the file is
  // touched.
  write_file(filepath, to_bytes());
}

std::string EntretiensPdfGenerator::generate_filename(std::string_view nom, std::string_view prenom,
                                                      const std::optional<std::string>& etablissement) {
  // Same naming rule as the Word file, with the pdf extension.
  return record_filename(nom, prenom, etablissement, "pdf");
}

std::string EntretiensPdfGenerator::_get_genre_symbol(const std::optional<std::string>& genre) {
  return genre_symbol(genre);
}

std::string EntretiensPdfGenerator::_format_date(const std::optional<std::string>& date_str, bool with_time) {
  return format_record_date(date_str, with_time);
}

}  // namespace qs::documents
