// Brings a vault database's schema up to date by applying, in order, the
// migrations it has not had yet. The schema version is the database's user
// version (PRAGMA user_version): the number of the last migration applied.
//
// Thread-safety: every run (run_migrations, run_migrations_up_to,
// apply_migrations) holds one process-wide mutex from its first read of the
// version to its end, so two requests checking the same vault at the same time
// never apply a migration twice: the second one waits, then finds the vault up
// to date. Each migration also takes the database's write lock (BEGIN
// IMMEDIATE) and reads the version again inside its transaction, which keeps
// connections of other processes apart as well. A Database itself is used by
// one thread at a time.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vault/db.h"
#include "vault/migrations/versions.h"

namespace qs::vault {

// A migration that failed; what() is "Migration {version} a échoué: {error}".
class MigrationError : public std::runtime_error {
 public:
  MigrationError(int version, const std::string& error);
  int version() const { return version_; }

 private:
  int version_;
};

// Applies every migration of MIGRATIONS() above the vault's current version,
// in ascending order, each in its own transaction with foreign-key enforcement
// off. Returns how many were applied (0 when the vault is up to date). Logs
// "[Migrations] ..." lines on standard output when `verbose` is true (the
// failure line on standard error). Throws MigrationError when a migration
// fails: that migration is rolled back, the version stays at the previous
// migration's number and later migrations are not attempted. Throws
// std::logic_error when `db` already has a transaction open.
int run_migrations(Database& db, bool verbose = true);

// Same as run_migrations, but stops after the migration `target_version`:
// leaves a vault at an intermediate version (tests, repair tools).
int run_migrations_up_to(Database& db, int target_version, bool verbose = true);

// Same as run_migrations_up_to, over an explicit list of migrations in
// ascending order of version instead of MIGRATIONS().
int apply_migrations(Database& db, const std::vector<Migration>& migrations, int target_version,
                     bool verbose = true);

// The database's user version, or 0 when it cannot be read.
int get_current_version(Database& db) noexcept;

// Sets the database's user version (inside the caller's transaction, if any).
// Throws DbError.
void set_version(Database& db, int version);

// The statements of a migration text: the text cut at every ";", each piece
// trimmed, without empty pieces and without pieces that begin with
// "PRAGMA FOREIGN_KEYS" in any letter case (the migrator switches foreign-key
// enforcement itself, outside the transaction). A piece may still begin with
// "--" comment lines, or be made only of them.
std::vector<std::string> migration_statements(std::string_view sql);

// The session flag that records "migrations checked" for one vault folder:
// "migrations_done_" followed by a hash of the folder name, the same for the
// same name during one run of the program. The name itself never appears.
std::string migration_flag_name(std::string_view vault_dir);

}  // namespace qs::vault
