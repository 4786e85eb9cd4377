// What the pupil routes share with the other groups.
#pragma once

#include "vault/db.h"

namespace qs::routes {

// The queries of the pupil list and of the pupil page (benchmarks run them bare).
extern const char* const kElevesListSql;
extern const char* const kEleveSql;
extern const char* const kEleveEntretiensSql;

// Empties the draft row of the home page form (texts to "", date, gender and
// school to NULL, flags to 0). Opens the implicit transaction; the caller commits.
void empty_brouillon(vault::Database& db);

}  // namespace qs::routes
