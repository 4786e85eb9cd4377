// Interview documents of archived pupils, Word or PDF, packed one per pupil
// into a ZIP built in memory. Simpler than the live records: an "ARCHIVE"
// badge with the school year under the title, no page header or footer,
// dates without time, their own flag labels and colours.
//
// Every function builds in memory and writes nothing to disk; each call
// stands alone and is safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/docx/document.h"
#include "documents/records.h"

namespace qs::documents {

// The Word document of an archived pupil (`entretiens` newest first).
docx::Document create_entretiens_document(const EleveRecord& eleve, const Entretiens& entretiens);

// The PDF document of an archived pupil, as bytes. Throws std::runtime_error
// (layout or drawing failure).
std::string create_pdf_document(const EleveRecord& eleve, const Entretiens& entretiens);

// The entry name "{nom}_{prenom}_{annee_debut}-{annee_fin}.docx": names
// trimmed, each blank inside them as "_", path separators and characters no
// file name may hold as "-" (DE LA TOUR, Marie, 2023, 2024 give
// "DE_LA_TOUR_Marie_2023-2024.docx").
std::string generate_filename(std::string_view nom, std::string_view prenom, long long annee_debut,
                              long long annee_fin);

// The same name with ".pdf".
std::string generate_pdf_filename(std::string_view nom, std::string_view prenom, long long annee_debut,
                                  long long annee_fin);

// A ZIP of one DEFLATE entry per document, in the order given, each named by
// its entry name; a name that an earlier entry already has gets " (2)",
// " (3)"... before its extension, so no document hides another when the ZIP
// is unpacked. Throws std::runtime_error when the ZIP cannot be built.
std::string create_zip_with_documents(const std::vector<std::pair<docx::Document, std::string>>& documents);
std::string create_zip_with_pdf_documents(const std::vector<std::pair<std::string, std::string>>& documents);

}  // namespace qs::documents
