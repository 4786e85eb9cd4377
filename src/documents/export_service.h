// Exports of a pupil's interview record into the user's Downloads folder,
// as a Word or a PDF document.
//
// Each export builds its document in memory and writes one file; nothing else
// remains (no list of exports, no temporary file). Safe from any thread.
#pragma once

#include <filesystem>

#include "documents/records.h"

namespace qs::documents {

// The user's Downloads folder (platform::downloads_dir): neither created nor
// tested, so an export into a missing folder fails when it writes.
std::filesystem::path get_downloads_folder();

// Writes the Word record of `eleve` into the Downloads folder and returns the
// file's full path. `entretiens` may come in any order: they are sorted by
// date, the school-year label runs from the oldest to the newest, and the
// record shows the newest first. A file of the same name (same pupil names,
// school and day) is replaced. Throws std::runtime_error (French text) when
// the file cannot be written.
std::filesystem::path export_entretiens_to_docx(const EleveRecord& eleve, const Accompagnements& accompagnements,
                                                Entretiens entretiens);

// The same for the PDF record.
std::filesystem::path export_entretiens_to_pdf(const EleveRecord& eleve, const Accompagnements& accompagnements,
                                               Entretiens entretiens);

}  // namespace qs::documents
