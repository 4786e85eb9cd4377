/*
 * Exports a pupil's record to Word or PDF in the Downloads folder. Both exports first put the
 * interviews in display order and derive the header's school-year label, then build the file name
 * from the pupil's names and school. The Word export drives its generator step by step, while the
 * PDF export hands everything to one generator call.
 */
#include "documents/export_service.h"

#include <algorithm>

#include "documents/entretiens_docx.h"
#include "documents/entretiens_pdf.h"
#include "documents/output_file.h"
#include "documents/record_rules.h"
#include "platform/paths.h"

namespace qs::documents {

namespace {

// The interviews newest first, and the school-year label from the oldest to
// the newest (today's school year without interviews). Dates compare as
// text, which is chronological for the stored form.
std::string order_for_display(Entretiens& entretiens) {
  // Sorts oldest first so that front() and back() give the label's bounds. The reverse below then
  // puts the newest first; interviews with equal dates end up in the reverse of their input order.
  std::stable_sort(entretiens.begin(), entretiens.end(),
                   [](const EntretienRecord& a, const EntretienRecord& b) { return a.date < b.date; });
  // Both bounds stay nullopt when there are no interviews.
  std::optional<std::string> first, last;
  if (!entretiens.empty()) {
    first = entretiens.front().date;
    last = entretiens.back().date;
  }
  std::reverse(entretiens.begin(), entretiens.end());
  return annee_scolaire_from_dates(first, last);
}

}  // namespace

std::filesystem::path get_downloads_folder() { return platform::downloads_dir(); }

std::filesystem::path export_entretiens_to_docx(const EleveRecord& eleve, const Accompagnements& accompagnements,
                                                Entretiens entretiens) {
  const std::string annee_scolaire = order_for_display(entretiens);
  EntretiensDocxGenerator generator;
  generator.add_header(eleve.classe.value_or(""), annee_scolaire);
  generator.add_title(eleve.nom, eleve.prenom);
  generator.add_student_info(eleve, accompagnements, entretiens.size());
  generator.add_info_separator();
  for (std::size_t i = 0; i < entretiens.size(); ++i) {
    // A separator goes only between interviews, never before the first one.
    if (i > 0) generator.add_entretien_separator();
    generator.add_entretien(entretiens[i]);
  }
  // A record with no interviews still gets its title and information, followed by this message.
  if (entretiens.empty()) generator.add_no_entretiens_message();
  const auto path = get_downloads_folder() /
                    path_from_utf8(EntretiensDocxGenerator::generate_filename(eleve.nom, eleve.prenom,
                                                                              eleve.etablissement));
  generator.save(path);
  return path;
}

std::filesystem::path export_entretiens_to_pdf(const EleveRecord& eleve, const Accompagnements& accompagnements,
                                               Entretiens entretiens) {
  std::string annee_scolaire = order_for_display(entretiens);
  // The path is built before the move below, and the school (possibly null) is passed through to
  // the file name.
  const auto path = get_downloads_folder() /
                    path_from_utf8(EntretiensPdfGenerator::generate_filename(eleve.nom, eleve.prenom,
                                                                             eleve.etablissement));
  // Moving is safe because the label and the path have already been taken from the moved-from
  // values.
  EntretiensPdfGenerator(eleve, accompagnements, std::move(entretiens), std::move(annee_scolaire)).generate(path);
  return path;
}

}  // namespace qs::documents
