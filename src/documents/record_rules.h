// The rules shared by the interview records (Word and PDF) and the archived
// documents: dates as the records print them, the school-year label, the
// pupil's title, the sex symbol, the interview details line and file names.
//
// Every function is pure apart from reading the program's clock for "today",
// never throws for any input (invalid UTF-8 included), and is safe from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/records.h"

namespace qs::documents {

// "M" for a male sex value ("m", "masculin", "garçon", "garcon", "male",
// "homme"), "F" for a female one ("f", "féminin", "feminin", "fille",
// "female", "femme"), compared trimmed and lower-cased; "" for anything else,
// "other", empty or nullopt included.
std::string genre_symbol(const std::optional<std::string>& genre);

// A stored date or date-time in French form (the records' `_format_date`).
// nullopt or blank gives "". The value is trimmed first.
// - Without time: the text before the first "T", then before the first blank,
//   read as YYYY-MM-DD, gives "dd/mm/YYYY".
// - With time: the text is read by the first of YYYY-MM-DDTHH:MM:SS,
//   YYYY-MM-DDTHH:MM, YYYY-MM-DD HH:MM:SS, YYYY-MM-DD HH:MM, YYYY-MM-DD HHMM,
//   YYYY-MM-DD that matches it whole; the result is "dd/mm/YYYY à HHhMM" when
//   the text holds a "T" or a ":" or its last blank-separated word is four
//   characters or more (so a bare date gives "à 00h00"), else "dd/mm/YYYY".
// Text that does not read comes back trimmed, unchanged.
std::string format_record_date(const std::optional<std::string>& value, bool with_time = false);

// The archived documents' date: the text cut at its first blank, then at its
// first "T", read as YYYY-MM-DD and written "dd/mm/YYYY"; never a time.
// nullopt or "" gives ""; unreadable text comes back unchanged.
std::string format_date_fr(const std::optional<std::string>& value);

// The school-year label "YYYY-YYYY" of interviews dated from `first_date` to
// `last_date` (years from 1 September to 31 August). A blank or missing first
// date, or a date that does not read, gives today's school year; no last date
// gives the first date's school year; otherwise the label runs from the first
// date's school year to the end of the last date's (2023-10-02 to 2025-03-10
// gives "2023-2025").
std::string annee_scolaire_from_dates(const std::optional<std::string>& first_date,
                                      const std::optional<std::string>& last_date = std::nullopt);

// The school year of today's date: "2024-2025" from September 2024 to August 2025.
std::string current_annee_scolaire();

// The pupil's title: the surname in capitals, a blank, the first name
// capitalised ("dupont", "jean-PIERRE" give "DUPONT Jean-pierre").
std::string record_title(std::string_view nom, std::string_view prenom);

// One line of a live record's information block: label and value.
struct InfoItem {
  std::string label;
  std::string value;
};

// The information block of a live record, in order, each item only when it
// has a value: "Établissement : " (school name), "Date de naissance : " (date
// of birth, without time), "Nombre d'entretiens : " (always), "Genre : " (M or
// F), "Projets d'accompagnement : " (plan types joined by ", ").
std::vector<InfoItem> student_info_items(const EleveRecord& eleve, const Accompagnements& accompagnements,
                                         std::size_t nb_entretiens);

// The labels of the interview's set flags, in the live records' order
// ("Présence des parents", "Appel téléphonique", "ESS", "Examen cognitif"),
// joined by ", "; "" when none is set.
std::string live_details_line(const EntretienRecord& entretien);

// The live record's file name, `extension` being "docx" or "pdf":
// "{NOM} {prenom} - {school} - {YYYYMMDD}.{ext}" when the school name is not
// empty, else "{NOM}_{prenom} - {YYYYMMDD}.{ext}", with today's date; every
// part passes through file_name_part.
std::string record_filename(std::string_view nom, std::string_view prenom,
                            const std::optional<std::string>& etablissement, std::string_view extension);

// A part of a file name made safe to join to a folder: path separators, the
// characters no Windows file name may hold (< > : " | ? *) and control
// characters each become "-", so the file always lands directly in the target
// folder on every platform.
std::string file_name_part(std::string_view text);

// Today's date as "dd/mm/YYYY" (footers).
std::string today_ddmmyyyy();

}  // namespace qs::documents
