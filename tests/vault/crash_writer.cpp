// Writes transactions into an encrypted database until it is killed, printing
// the number of each transaction once its commit has returned.
//
// Usage: crash_writer <database> <key hex>
#include <cstdio>
#include <random>
#include <string>

#include "vault/store.h"

int main(int argc, char** argv) {
  using namespace qs::vault;
  if (argc != 3) return 2;
  Database db = open_vault_database(argv[1], argv[2], OpenMode::Create);
  db.exec(
      "CREATE TABLE IF NOT EXISTS batches(n INTEGER PRIMARY KEY);"
      "CREATE TABLE IF NOT EXISTS rows(id INTEGER PRIMARY KEY, batch INTEGER NOT NULL, pad TEXT);"
      "CREATE INDEX IF NOT EXISTS rows_batch ON rows(batch);");
  long long next = db.scalar("SELECT coalesce(max(n), 0) + 1 FROM batches").as_int();
  std::mt19937 rng(static_cast<unsigned>(next));
  for (;; ++next) {
    // Each batch adds twelve rows and rewrites some older ones, so commits touch
    // pages that already exist and the rollback journal is used for real.
    db.begin();
    for (int i = 0; i < 12; ++i) {
      db.execute("INSERT INTO rows(batch, pad) VALUES (?, ?)",
                 {next, std::string(200 + rng() % 600, static_cast<char>('a' + rng() % 26))});
    }
    db.execute("UPDATE rows SET pad = ? WHERE id IN (SELECT id FROM rows ORDER BY random() LIMIT 6)",
               {std::string(300 + rng() % 200, 'u')});
    db.execute("INSERT INTO batches(n) VALUES (?)", {next});
    db.commit();
    std::printf("%lld\n", next);
    std::fflush(stdout);
  }
}
