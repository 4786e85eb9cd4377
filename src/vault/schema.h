// The tables of a vault database as a new vault receives them.
#pragma once

#include "vault/db.h"

namespace qs::vault {

// Creates every table, index and seed row of a new vault (the settings row
// id 1 and the label types ULIS, SEGPA, PPO, GPDS) and commits. The schema
// version is left at 0: the migrations then bring the vault to the current
// schema. Idempotent: tables and indexes are created only when absent, seed
// rows inserted only when absent. Switches foreign-key enforcement on for the
// connection. Throws DbError; what was created before the failure is rolled
// back. Not thread-safe on one connection, like Database.
void init_schema(Database& db);

}  // namespace qs::vault
