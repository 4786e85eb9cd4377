// The ordered list of a vault database's schema migrations.
#pragma once

#include <string>
#include <vector>

namespace qs::vault {

// One schema migration. `sql` holds statements separated by ";"; no ";"
// appears inside a literal or a comment, so a plain cut splits it.
struct Migration {
  int version = 0;          // the user version once applied; unique, increasing
  std::string name;         // shown in the log
  std::string description;  // documentation only
  std::string date;         // "YYYY-MM-DD", documentation only
  std::string sql;
};

// Every migration, in ascending order of version (1 to 12). Built once on
// first use; safe to call from any thread.
const std::vector<Migration>& MIGRATIONS();

// The version of the last migration: the schema version of an up-to-date vault.
int latest_schema_version();

}  // namespace qs::vault
