// Reading what the interview documents are built from out of the vault.
//
// Every function reads through the given connection (one thread at a time,
// as every Database) and throws vault::DbError when a statement fails.
#pragma once

#include <optional>

#include "documents/records.h"
#include "vault/db.h"

namespace qs::documents {

// The pupil `eleve_id` with its school's name (null when the school row is
// missing), or nullopt when there is no such pupil.
std::optional<EleveRecord> read_eleve(vault::Database& db, long long eleve_id);

// The pupil's support plans, in storage order.
Accompagnements read_accompagnements(vault::Database& db, long long eleve_id);

// The pupil's interviews, newest first by date.
Entretiens read_entretiens(vault::Database& db, long long eleve_id);

// The archived pupil `eleve_archive_id` with the years of its archived school
// year, or nullopt when there is no such archived pupil.
std::optional<EleveRecord> read_eleve_archive(vault::Database& db, long long eleve_archive_id);

// The archived pupil's interviews, newest first by date.
Entretiens read_entretiens_archives(vault::Database& db, long long eleve_archive_id);

}  // namespace qs::documents
