// The Word record of one pupil's interviews: a page header with the school
// year and the class, the pupil's name as title, an information block, every
// interview newest first, and a footer with the export date and "Page n sur
// N" (fields the word processor computes).
//
// A generator serves one export: created, filled by the operations in the
// order they are listed here, saved once. Nothing is shared between
// generators; one generator belongs to one thread at a time. The stateless
// rules (static) are safe from any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "documents/docx/document.h"
#include "documents/records.h"

namespace qs::documents {

class EntretiensDocxGenerator {
 public:
  static constexpr const char* BLUE_DARK = "003366";
  static constexpr const char* GRAY_FOOTER = "808080";
  // The look of the text blocks: "title", "subtitle_entretien", "info",
  // "details", "content".
  static const std::map<std::string, docx::RunStyle>& STYLES();

  // A blank document with Arial 11 pt as its "Normal" font and the footer
  // dated today.
  EntretiensDocxGenerator();

  // The page header: the school-year label on the left, the class (ordinal
  // suffix in superscript) on the right when not empty.
  void add_header(std::string_view classe, std::string_view annee_scolaire);
  void add_title(std::string_view nom, std::string_view prenom);
  // The information block: school, date of birth, number of interviews,
  // sex, support plans; each line only when it has a value (the number of
  // interviews always).
  void add_student_info(const EleveRecord& eleve, const Accompagnements& accompagnements, std::size_t nb_entretiens);
  // The dotted rule under the information block.
  void add_info_separator();
  // One interview: heading with its date and time, details line when a flag
  // is set, content with its line breaks.
  void add_entretien(const EntretienRecord& entretien);
  // The solid rule between two interviews.
  void add_entretien_separator();
  void add_no_entretiens_message();

  // The document as .docx bytes. Throws std::runtime_error.
  std::string to_bytes() const;
  // Writes the document at `filepath`, replacing a file of that name. Throws
  // std::runtime_error (French text naming the path) when it cannot.
  void save(const std::filesystem::path& filepath) const;

  // "M", "F" or "" (record_rules.h, genre_symbol).
  static std::string _get_genre_symbol(const std::optional<std::string>& genre);
  // The record's French date (record_rules.h, format_record_date).
  static std::string _format_date(const std::optional<std::string>& date_str, bool with_time = false);
  // "{NOM} {prenom} - {school} - {YYYYMMDD}.docx" or "{NOM}_{prenom} -
  // {YYYYMMDD}.docx" without a school (record_rules.h, record_filename).
  static std::string generate_filename(std::string_view nom, std::string_view prenom,
                                       const std::optional<std::string>& etablissement = std::nullopt);
  // The school-year label (record_rules.h, annee_scolaire_from_dates).
  static std::string get_annee_scolaire_from_dates(const std::optional<std::string>& first_date,
                                                   const std::optional<std::string>& last_date = std::nullopt);

 private:
  void _set_default_font();
  void _setup_footer();
  static void _add_page_number(docx::Paragraph& paragraph, const docx::RunStyle& style);
  static void _add_num_pages(docx::Paragraph& paragraph, const docx::RunStyle& style);
  // A one-row, two-cell table 6.5 inches wide without borders.
  static docx::Table _remove_table_borders(docx::Table table);
  static void _format_classe_with_superscript(docx::Paragraph& paragraph, std::string_view classe);
  docx::Table two_cell_table(docx::Story story);

  docx::Document doc_;
};

}  // namespace qs::documents
