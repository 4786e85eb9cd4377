#include "vault/migrations/migrator.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <mutex>

namespace qs::vault {

namespace {

// One lock for the whole process: a migration run is short and rare (once per
// unlock), so serialising every vault behind it costs nothing worth a lock per
// vault.
std::mutex& migration_mutex() {
  static std::mutex mutex;
  return mutex;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequal(text.substr(0, prefix.size()), prefix);
}

bool contains_ci(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (iequal(text.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

void log_line(bool verbose, const std::string& line) {
  if (!verbose) return;
  fmt::print(stdout, "{}\n", line);
  std::fflush(stdout);
}

void log_error(bool verbose, const std::string& line) {
  if (!verbose) return;
  fmt::print(stderr, "{}\n", line);
  std::fflush(stderr);
}

// Runs one statement of a migration. Adding a column the vault already has is
// not an error: older vaults received some columns before their migration
// existed, and new vaults are created with them.
void run_statement(Database& db, const std::string& statement, bool verbose) {
  try {
    db.exec(statement);
  } catch (const DbError& e) {
    if (!contains_ci(e.what(), "duplicate column name")) throw;
    log_line(verbose, "[Migrations] ⚠ Colonne déjà existante, ignorée");
  }
}

// Applies one migration in its own transaction. Returns false when the vault
// already had it (another connection applied it since the version was read).
// Foreign-key enforcement can only be switched outside a transaction; it is
// off while tables are rebuilt so that dropping and renaming them neither
// cascades nor fails.
bool apply_one(Database& db, const Migration& migration, bool verbose) {
  db.exec("PRAGMA foreign_keys = OFF");
  db.exec("BEGIN IMMEDIATE");
  if (get_current_version(db) >= migration.version) {
    db.exec("COMMIT");
    db.exec("PRAGMA foreign_keys = ON");
    return false;
  }
  for (const auto& statement : migration_statements(migration.sql)) {
    run_statement(db, statement, verbose);
  }
  set_version(db, migration.version);
  db.exec("COMMIT");
  db.exec("PRAGMA foreign_keys = ON");
  return true;
}

// After a failure: nothing of the migration may remain, and enforcement must
// be back on for the requests that follow. The migration's own error is the
// one reported; should the rollback itself fail, the transaction is rolled
// back when the connection closes.
void undo_failed_migration(Database& db) noexcept {
  try {
    db.rollback();
  } catch (const std::exception&) {
  }
  try {
    db.exec("PRAGMA foreign_keys = ON");
  } catch (const std::exception&) {
  }
}

std::vector<const Migration*> pending_migrations(const std::vector<Migration>& migrations,
                                                 int current, int target) {
  std::vector<const Migration*> pending;
  for (const auto& m : migrations) {
    if (m.version > current && m.version <= target) pending.push_back(&m);
  }
  std::sort(pending.begin(), pending.end(),
            [](const Migration* a, const Migration* b) { return a->version < b->version; });
  return pending;
}

}  // namespace

MigrationError::MigrationError(int version, const std::string& error)
    : std::runtime_error(fmt::format("Migration {} a échoué: {}", version, error)),
      version_(version) {}

int get_current_version(Database& db) noexcept {
  try {
    return static_cast<int>(db.scalar("PRAGMA user_version").as_int());
  } catch (const std::exception&) {
    return 0;
  }
}

void set_version(Database& db, int version) {
  db.exec(fmt::format("PRAGMA user_version = {}", version));
}

std::vector<std::string> migration_statements(std::string_view sql) {
  std::vector<std::string> statements;
  std::size_t start = 0;
  while (start <= sql.size()) {
    std::size_t end = sql.find(';', start);
    if (end == std::string_view::npos) end = sql.size();
    const std::string_view piece = trim(sql.substr(start, end - start));
    if (!piece.empty() && !starts_with_ci(piece, "PRAGMA FOREIGN_KEYS")) {
      statements.emplace_back(piece);
    }
    start = end + 1;
  }
  return statements;
}

int apply_migrations(Database& db, const std::vector<Migration>& migrations, int target_version,
                     bool verbose) {
  std::lock_guard<std::mutex> lock(migration_mutex());
  // A migration needs its own transaction, and switching foreign keys off
  // would be ignored inside the caller's.
  if (db.in_transaction()) {
    throw std::logic_error("migrations: une transaction est déjà ouverte sur la connexion");
  }

  const int current = get_current_version(db);
  log_line(verbose, fmt::format("[Migrations] Version actuelle de la base : {}", current));
  const auto pending = pending_migrations(migrations, current, target_version);
  if (pending.empty()) {
    log_line(verbose, "[Migrations] ✓ Base de données à jour !");
    return 0;
  }
  log_line(verbose, fmt::format("[Migrations] {} migration(s) à appliquer...", pending.size()));

  int applied = 0;
  for (const Migration* m : pending) {
    log_line(verbose, fmt::format("[Migrations] → Application de la migration {}: {}", m->version,
                                  m->name));
    try {
      if (!apply_one(db, *m, verbose)) continue;
    } catch (const std::exception& e) {
      log_error(verbose,
                fmt::format("[Migrations] ✗ Erreur lors de la migration {}: {}", m->version, e.what()));
      undo_failed_migration(db);
      throw MigrationError(m->version, e.what());
    }
    ++applied;
    log_line(verbose, fmt::format("[Migrations] ✓ Migration {} appliquée avec succès", m->version));
  }
  log_line(verbose, fmt::format("[Migrations] ✓ Toutes les migrations ont été appliquées ! (version {})",
                                pending.back()->version));
  return applied;
}

int run_migrations_up_to(Database& db, int target_version, bool verbose) {
  return apply_migrations(db, MIGRATIONS(), target_version, verbose);
}

int run_migrations(Database& db, bool verbose) {
  return apply_migrations(db, MIGRATIONS(), latest_schema_version(), verbose);
}

std::string migration_flag_name(std::string_view vault_dir) {
  return fmt::format("migrations_done_{:016x}", std::hash<std::string_view>{}(vault_dir));
}

}  // namespace qs::vault
