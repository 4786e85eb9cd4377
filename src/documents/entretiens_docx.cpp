/*
 * Fills a docx::Document with one pupil's interview record. The constructor sets the Normal font,
 * builds the footer and sets the core properties; the add_* operations then each append paragraphs
 * or tables to the body or to the header. Each block takes its look from the STYLES map or from
 * arial(), while paragraph spacing and borders are set per call. Labels, titles, dates and file
 * names come from the record_rules helpers, which the PDF generator also calls. find_ordinal and
 * utf8 work on decoded code points, so the class name can be split into runs without cutting a
 * multibyte character.
 */
#include "documents/entretiens_docx.h"

#include "documents/record_rules.h"
#include "documents/utf8.h"

namespace qs::documents {

namespace {

using docx::Align;
using docx::RunStyle;

// A plain Arial run of `size` points; colour is left unset, so it comes from the paragraph's
// style.
RunStyle arial(double size) { return RunStyle{"Arial", size, false, false, false, std::nullopt}; }

// Takes the style by value, so the caller's copy, often a STYLES entry, stays unchanged.
RunStyle with_bold(RunStyle style) {
  style.bold = true;
  return style;
}

// Lower-cases ASCII capitals and the Latin-1 capitals U+00C0 to U+00DE, skipping U+00D7 (the
// multiplication sign), each by adding 0x20. So 'È' (U+00C8) folds to 'è' (U+00E8), and "3ÈME"
// matches the suffix "ème"; letters beyond Latin-1 are returned unchanged and compare
// case-sensitively.
char32_t fold(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Where the class's ordinal suffix is: digits at [start, digits_end) followed
// by the suffix at [digits_end, suffix_end).
struct Ordinal {
  std::size_t start, digits_end, suffix_end;
};

// The first place, in text order, where digits are directly followed by
// "ème", "ère" or "e" (tried in that order; case ignored).
std::optional<Ordinal> find_ordinal(const std::u32string& s) {
  static const std::u32string suffixes[] = {U"ème", U"ère", U"e"};
  // Example "6ème B": start 0 is a digit, end stops at 1, and "ème" matches at 1 to 3, giving {0,
  // 1, 4}. When a digit run has no suffix, the next start inside that run rescans its tail, which
  // ends at the same place and fails the same way.
  for (std::size_t start = 0; start < s.size(); ++start) {
    if (!is_ascii_digit(s[start])) continue;
    std::size_t end = start;
    while (end < s.size() && is_ascii_digit(s[end])) ++end;
    for (const std::u32string& suffix : suffixes) {
      // Skips a suffix that would run past the end, so the comparison never reads beyond the
      // string.
      if (end + suffix.size() > s.size()) continue;
      bool same = true;
      // Only the text side is folded, so the suffixes above must stay in lower case.
      for (std::size_t k = 0; k < suffix.size() && same; ++k) same = fold(s[end + k]) == suffix[k];
      if (same) return Ordinal{start, end, end + suffix.size()};
    }
  }
  return std::nullopt;
}

// Re-encodes the code points [from, to) as UTF-8, the form add_run takes.
std::string utf8(const std::u32string& s, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) append_utf8(out, s[i]);
  return out;
}

}  // namespace

// Built once, on first call (function-local static); callers use at(), which throws
// std::out_of_range for a key not listed here.
const std::map<std::string, RunStyle>& EntretiensDocxGenerator::STYLES() {
  static const std::map<std::string, RunStyle> styles = {
      {"title", RunStyle{"Arial", 18.0, true, false, false, BLUE_DARK}},
      {"subtitle_entretien", RunStyle{"Arial", 14.0, true, false, false, BLUE_DARK}},
      {"info", RunStyle{"Courier New", 11.0, false, false, false, std::nullopt}},
      {"details", RunStyle{"Arial", 10.0, false, true, false, std::nullopt}},
      {"content", RunStyle{"Arial", 11.0, false, false, false, std::nullopt}},
  };
  return styles;
}

EntretiensDocxGenerator::EntretiensDocxGenerator() {
  _set_default_font();
  _setup_footer();
  // The title is empty here; add_title replaces these properties.
  doc_.set_properties(docx::Properties{"", "Synthèse des entretiens", "Quillstone"});
}

void EntretiensDocxGenerator::_set_default_font() {
  // Throws std::out_of_range if the document has no "Normal" style; the blank docx::Document
  // defines one.
  docx::apply_run_style(doc_.style_run_properties("Normal"), arial(11.0));
}

docx::Table EntretiensDocxGenerator::_remove_table_borders(docx::Table table) {
  // Val "none" and size 0 on all six table borders, so the header and footer tables show no grid.
  table.borders(docx::Border{"none", 0, 0, "auto"});
  return table;
}

docx::Table EntretiensDocxGenerator::two_cell_table(docx::Story story) {
  // Two columns of 3.25 in (234 pt) give 468 pt. The A4 text width with 2 cm side margins is about
  // 481.9 pt (595.3 - 2 x 56.7), so the table fits inside the margins.
  return _remove_table_borders(story.add_table(1, {docx::inches(3.25), docx::inches(3.25)}));
}

void EntretiensDocxGenerator::_add_page_number(docx::Paragraph& paragraph, const RunStyle& style) {
  paragraph.add_field("PAGE", style);
}

void EntretiensDocxGenerator::_add_num_pages(docx::Paragraph& paragraph, const RunStyle& style) {
  paragraph.add_field("NUMPAGES", style);
}

void EntretiensDocxGenerator::_setup_footer() {
  // The first footer() call creates the footer part that receives this table.
  docx::Table table = two_cell_table(doc_.footer());
  RunStyle style = arial(9.0);
  style.color = GRAY_FOOTER;
  // The page fields carry no result of their own: word processors show the
  // computed numbers in the paragraph style's look, so the style has the
  // footer's look too.
  docx::apply_run_style(doc_.style_run_properties("Footer"), style);
  // paragraph() returns the cell's existing first paragraph, so no empty paragraph is left above
  // the text.
  docx::Paragraph left = table.cell(0, 0).paragraph();
  left.style("Footer").align(Align::Left);
  // today_ddmmyyyy() is read here, in the constructor, so the export date is the day the generator
  // was built.
  left.add_run("Exporté le " + today_ddmmyyyy() + " depuis Quillstone.", style);
  docx::Paragraph right = table.cell(0, 1).paragraph();
  right.style("Footer").align(Align::Right);
  // Runs and fields alternate, so on page 2 of 5 the cell reads "Page 2 sur 5".
  right.add_run("Page ", style);
  _add_page_number(right, style);
  right.add_run(" sur ", style);
  _add_num_pages(right, style);
}

void EntretiensDocxGenerator::_format_classe_with_superscript(docx::Paragraph& paragraph, std::string_view classe) {
  // Decoded to code points, so the Ordinal positions count characters, not bytes.
  const std::u32string s = decode_utf8(classe);
  const auto ordinal = find_ordinal(s);
  if (!ordinal) {
    // No digits followed by a suffix: the whole class goes into one plain run.
    paragraph.add_run(classe, arial(11.0));
    return;
  }
  // Up to four runs: the text before the digits (only when there is any), the digits, the suffix
  // in superscript, then the text after (only when there is any). "6ème B" gives "6", a raised
  // "ème" and " B".
  if (ordinal->start > 0) paragraph.add_run(utf8(s, 0, ordinal->start), arial(11.0));
  paragraph.add_run(utf8(s, ordinal->start, ordinal->digits_end), arial(11.0));
  RunStyle superscript = arial(11.0);
  superscript.superscript = true;
  paragraph.add_run(utf8(s, ordinal->digits_end, ordinal->suffix_end), superscript);
  if (ordinal->suffix_end < s.size()) paragraph.add_run(utf8(s, ordinal->suffix_end, s.size()), arial(11.0));
}

void EntretiensDocxGenerator::add_header(std::string_view classe, std::string_view annee_scolaire) {
  // The first header() call creates the header part.
  docx::Table table = two_cell_table(doc_.header());
  docx::Paragraph left = table.cell(0, 0).paragraph();
  left.align(Align::Left);
  left.add_run(annee_scolaire, arial(11.0));
  docx::Paragraph right = table.cell(0, 1).paragraph();
  right.align(Align::Right);
  // An empty class leaves the right cell holding only its empty paragraph.
  if (!classe.empty()) _format_classe_with_superscript(right, classe);
}

void EntretiensDocxGenerator::add_title(std::string_view nom, std::string_view prenom) {
  const std::string title = record_title(nom, prenom);
  docx::Paragraph p = doc_.body().add_paragraph();
  // nullopt leaves space before unset; 12 pt after separates the title from the information block.
  p.align(Align::Center).spacing(std::nullopt, 12.0);
  p.add_run(title, STYLES().at("title"));
  // Replaces the constructor's core properties; subject and creator are passed again, so they keep
  // their values.
  doc_.set_properties(docx::Properties{title, "Synthèse des entretiens", "Quillstone"});
}

void EntretiensDocxGenerator::add_student_info(const EleveRecord& eleve, const Accompagnements& accompagnements,
                                               std::size_t nb_entretiens) {
  const auto items = student_info_items(eleve, accompagnements, nb_entretiens);
  docx::Paragraph p = doc_.body().add_paragraph();
  p.spacing(6.0, 6.0).line_spacing(1.15);
  const RunStyle& label = STYLES().at("info");
  for (std::size_t i = 0; i < items.size(); ++i) {
    // All items share one paragraph: from the second on, an empty run carrying a line break starts
    // the new line. The 6 pt spacing therefore applies around the whole block, not between its
    // lines.
    if (i > 0) p.add_run({}, label).line_break();
    p.add_run(items[i].label, label);
    // with_bold copies the info style, so the value is bold while the STYLES entry stays regular.
    p.add_run(items[i].value, with_bold(label));
  }
}

void EntretiensDocxGenerator::add_info_separator() {
  docx::Paragraph p = doc_.body().add_paragraph();
  // An empty paragraph whose top border is the rule: size 12 eighths gives 1.5 pt, drawn 1 pt from
  // the paragraph.
  p.spacing(12.0, 12.0).border("top", docx::Border{"dotted", 12, 1, "auto"});
}

void EntretiensDocxGenerator::add_entretien(const EntretienRecord& entretien) {
  docx::Paragraph heading = doc_.body().add_paragraph();
  heading.spacing(12.0, 3.0);
  // true asks format_record_date for the time as well as the date.
  heading.add_run("Entretien du " + _format_date(entretien.date, true), STYLES().at("subtitle_entretien"));
  if (const std::string details = live_details_line(entretien); !details.empty()) {
    docx::Paragraph p = doc_.body().add_paragraph();
    p.left_indent(0).spacing(3.0, 6.0);
    p.add_run(details, STYLES().at("details"));
  }
  docx::Paragraph content = doc_.body().add_paragraph();
  content.spacing(6.0, 12.0);
  // Run::text turns each line feed of the content into a line break, so its lines keep their
  // breaks inside one paragraph.
  content.add_run(entretien.contenu, STYLES().at("content"));
}

void EntretiensDocxGenerator::add_entretien_separator() {
  docx::Paragraph p = doc_.body().add_paragraph();
  // Same 1.5 pt width as the info separator, but a solid light-grey line.
  p.spacing(6.0, 6.0).border("top", docx::Border{"single", 12, 1, "CCCCCC"});
}

void EntretiensDocxGenerator::add_no_entretiens_message() {
  docx::Paragraph p = doc_.body().add_paragraph();
  // Size is left unset, so the run takes 11 pt from the Normal style set in _set_default_font.
  RunStyle italic{"Arial", std::nullopt, false, true, false, std::nullopt};
  p.add_run("Aucun entretien réalisé pour cet élève.", italic);
}

std::string EntretiensDocxGenerator::to_bytes() const { return doc_.to_bytes(); }

void EntretiensDocxGenerator::save(const std::filesystem::path& filepath) const { doc_.save(filepath); }

std::string EntretiensDocxGenerator::_get_genre_symbol(const std::optional<std::string>& genre) {
  return genre_symbol(genre);
}

std::string EntretiensDocxGenerator::_format_date(const std::optional<std::string>& date_str, bool with_time) {
  return format_record_date(date_str, with_time);
}

std::string EntretiensDocxGenerator::generate_filename(std::string_view nom, std::string_view prenom,
                                                       const std::optional<std::string>& etablissement) {
  // Only the extension differs from the PDF generator's file name.
  return record_filename(nom, prenom, etablissement, "docx");
}

std::string EntretiensDocxGenerator::get_annee_scolaire_from_dates(const std::optional<std::string>& first_date,
                                                                   const std::optional<std::string>& last_date) {
  return annee_scolaire_from_dates(first_date, last_date);
}

}  // namespace qs::documents
