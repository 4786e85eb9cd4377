// The time sheets as PDF bytes, read from a vault: the sheet of one week and
// the sheet of a school year, with the names their files take in the
// Downloads folder.
//
// Both documents are built in memory. The footer of every page carries the
// same generation time, taken from the program's clock when the layout
// starts, and the version text passed in. Safe from any thread for distinct
// connections.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "calendar/weeks.h"
#include "vault/db.h"

namespace qs::calendar {

// The text of the VERSION file at `path`, without surrounding blanks; "?"
// when the file cannot be read. Never throws.
std::string read_app_version(const std::filesystem::path& path);

// The week sheet of the week record `week_id`, or nullopt when there is none.
// Throws vault::DbError, documents::pdf::LayoutError or PdfError.
std::optional<std::string> generate_week_pdf_bytes(vault::Database& db, long long week_id,
                                                   const std::string& app_version);

// The year sheet of the week records inside [first, last] (`label` names the
// school year): a cover page with the key figures, then the weeks two to a
// page; a cover page alone without weeks. Throws as above.
std::string generate_year_pdf_bytes(vault::Database& db, const Date& first, const Date& last, const std::string& label,
                                    const std::string& app_version);

// "semaine_S12_2026.pdf".
std::string week_pdf_filename(int week_number, int year);

// "horaires_2025_2026.pdf" for the label "2025-2026".
std::string year_pdf_filename(const std::string& label);

}  // namespace qs::calendar
