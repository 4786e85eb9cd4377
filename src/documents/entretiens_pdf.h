// The PDF record of one pupil's interviews: the same content as the Word
// record (title, information, a dotted rule, the interviews newest first with
// solid rules between them) flowing on A4 pages, each with a drawn header
// (school year, class) and footer (export date, page number).
//
// A generator serves one export: created with its data, generate() called
// once. One generator belongs to one thread at a time; the static rules are
// safe from any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "documents/pdf/document.h"
#include "documents/records.h"

namespace qs::documents {

class EntretiensPdfGenerator {
 public:
  static constexpr const char* BLUE_DARK = "#003366";
  static constexpr const char* GRAY_LIGHT = "#CCCCCC";
  static constexpr const char* GRAY_TEXT = "#808080";

  // `entretiens` already in display order (newest first); `annee_scolaire`
  // is the header's school-year label.
  EntretiensPdfGenerator(EleveRecord eleve, Accompagnements accompagnements, Entretiens entretiens,
                         std::string annee_scolaire);

  // The record as PDF bytes. Throws std::runtime_error (layout or drawing
  // failure).
  std::string to_bytes() const;
  // Writes the record at `filepath`, replacing a file of that name. Throws
  // std::runtime_error (French text naming the path) when it cannot.
  void generate(const std::filesystem::path& filepath) const;

  // The story laid out on pages, one list of drawing operations per page,
  // decorations included (tests). Throws std::runtime_error.
  std::vector<std::vector<pdf::DrawOp>> pages() const;

  // "{NOM} {prenom} - {school} - {YYYYMMDD}.pdf" or "{NOM}_{prenom} -
  // {YYYYMMDD}.pdf" without a school.
  static std::string generate_filename(std::string_view nom, std::string_view prenom,
                                       const std::optional<std::string>& etablissement = std::nullopt);
  static std::string _get_genre_symbol(const std::optional<std::string>& genre);
  static std::string _format_date(const std::optional<std::string>& date_str, bool with_time = false);

  const std::map<std::string, pdf::ParagraphStyle>& styles() const { return styles_; }

 private:
  void _setup_custom_styles();
  pdf::Story build() const;
  void _add_entretien(pdf::Story& story, const EntretienRecord& entretien) const;
  static void _add_dotted_line(pdf::Story& story);
  static void _add_solid_line(pdf::Story& story);
  void _first_page(pdf::Canvas& canvas, const pdf::PageInfo& page) const;
  void _later_pages(pdf::Canvas& canvas, const pdf::PageInfo& page) const;
  void _draw_footer(pdf::Canvas& canvas, const pdf::PageInfo& page) const;
  pdf::PdfDocument document() const;

  EleveRecord eleve_;
  Accompagnements accompagnements_;
  Entretiens entretiens_;
  std::string annee_scolaire_;
  std::map<std::string, pdf::ParagraphStyle> styles_;
};

}  // namespace qs::documents
