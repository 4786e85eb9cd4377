// Storage benchmarks: the encrypted database against plain SQLite on the same
// workload, and the vault key derivations against OpenSSL's raw PBKDF2, each
// pair measured in the same run. Prints medians and ratios.
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "report.h"
#include "vault/kdf.h"
#include "vault/store.h"

namespace {

namespace fs = std::filesystem;
using qs::vault::Database;
using Clock = std::chrono::steady_clock;

// Key for every encrypted connection: the file created by the insert phase is reopened later with
// this same value.
constexpr const char* kKey = "7c1a9e0f3b5d2c4e6a8f0b1d3e5c7a9b2d4f6e8a0c1b3d5f7e9a2c4b6d8f0e1a";
// Rows loaded by the bulk phase, in kRows / 2000 = 25 batches, so it must stay a multiple of 2,000
// for the count to hold; point lookups also draw their ids from 1 to kRows.
constexpr int kRows = 50000;

// Takes its argument by value and sorts that copy; for an even count it returns the upper middle
// element (4 samples: index 2, the third smallest). The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median wall time in milliseconds of `reps` runs of `body`.
double time_ms(int reps, const std::function<void()>& body) {
  std::vector<double> samples;
  for (int i = 0; i < reps; ++i) {
    auto start = Clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // With reps = 1, as compare and bench_storage call it, this is the single sample, and the median
  // is taken later over the interleaved samples.
  return median(samples);
}

Database open_plain(const fs::path& path, bool create) {
  // NOMUTEX drops SQLite's per-connection locking; CREATE is added only for the first open, so
  // reopening a missing file fails instead of making an empty one.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  Database db = Database::open(path, flags);
  // Waits up to 10,000 ms on a locked database instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(db.handle(), 10000);
  // The same connection settings as vault connections.
  db.exec("PRAGMA temp_store = MEMORY;");
  // A negative cache_size is in KiB: -32768 gives 32 MiB of page cache.
  db.exec("PRAGMA cache_size = -32768;");
  // Reads sqlite_master once, so the schema is loaded during the open and not inside the first
  // timed statement.
  db.exec("SELECT count(*) FROM sqlite_master;");
  return db;
}

Database open_encrypted(const fs::path& path, bool create) {
  return qs::vault::open_vault_database(path, kKey, create ? qs::vault::OpenMode::Create : qs::vault::OpenMode::Existing);
}

// Varied interview text: for i = 100 the day is 100 % 28 + 1 = 17 and the filler is 60 + 100 % 90
// = 70 copies of 'a' + 100 % 26 = 'w'.
std::string text_for(int i) {
  return "Entretien du " + std::to_string(i % 28 + 1) + "/10 : l'élève décrit sa semaine, " +
         std::string(static_cast<std::size_t>(60 + i % 90), static_cast<char>('a' + i % 26));
}

void print_ratio(const char* what, double plain, double encrypted) {
  // A ratio above 1 means the encrypted database was slower than plain SQLite on that workload.
  std::printf("  %-38s plain %9.3f ms   encrypted %9.3f ms   ratio %5.2f\n", what, plain, encrypted,
              encrypted / plain);
  qs::bench::report(std::string("chiffrement : ") + what, qs::bench::ms(encrypted), "SQLite en clair " + qs::bench::ms(plain),
                    encrypted / plain);
}

// Runs `body` on the plain and the encrypted database in alternation, so both
// see the same machine noise, and prints the medians and their ratio.
void compare(const char* what, int reps, const std::function<void(Database&, std::mt19937&)>& body,
             Database& plain, Database& encrypted) {
  std::vector<double> p, e;
  // Both generators start from seed 7, so the plain and encrypted runs receive the same sequence
  // of random keys and pupil ids.
  std::mt19937 rng_p(7), rng_e(7);
  for (int i = 0; i < reps; ++i) {
    p.push_back(time_ms(1, [&] { body(plain, rng_p); }));
    e.push_back(time_ms(1, [&] { body(encrypted, rng_e); }));
  }
  print_ratio(what, median(p), median(e));
}

void create_schema(Database& db) {
  db.exec("CREATE TABLE entretiens(id INTEGER PRIMARY KEY, eleve_id INTEGER NOT NULL, date TEXT NOT NULL, contenu TEXT)");
  db.exec("CREATE INDEX idx_date ON entretiens(date)");
  db.exec("CREATE INDEX idx_eleve ON entretiens(eleve_id)");
}

// Bulk inserts: 2,000 rows per transaction, interviews of 2,000 pupils over six years.
void insert_batch(Database& db, int& next) {
  // Prepared once per batch and reset before each row, so the 2,000 inserts reuse one compiled
  // statement.
  auto stmt = db.prepare("INSERT INTO entretiens(eleve_id, date, contenu) VALUES (?, ?, ?)");
  for (int i = 0; i < 2000; ++i, ++next) {
    char date[32];
    // next = 37 gives year 20 + 37 % 6 = 21, month 37 % 12 + 1 = 2, day 37 % 28 + 1 = 10, so
    // "2021-02-10 10:00:00"; days stop at 28, so every date is a real one.
    std::snprintf(date, sizeof date, "20%02d-%02d-%02d 10:00:00", 20 + next % 6, next % 12 + 1, next % 28 + 1);
    stmt.reset();
    // eleve_id cycles through 0..1999, giving each of the 2,000 pupils 25 rows over the whole
    // load.
    stmt.bind_all({next % 2000, std::string(date), text_for(next)});
    stmt.step();
  }
  // One commit per call closes the batch's 2,000 inserts as a single transaction.
  db.commit();
}

void bench_storage(const fs::path& dir) {
  const fs::path plain_path = dir / "plain.db";
  const fs::path encrypted_path = dir / "encrypted.db";
  std::printf("Encrypted database against plain SQLite (%d rows, medians; target ratio <= 1.25)\n", kRows);
  {
    // These creation connections live only in this block, so both files are closed before being
    // reopened below without CREATE.
    Database plain = open_plain(plain_path, true);
    Database encrypted = open_encrypted(encrypted_path, true);
    create_schema(plain);
    create_schema(encrypted);
    int next_p = 0, next_e = 0;
    std::vector<double> p, e;
    // Batches alternate between the two databases; each of the 25 batches is timed on its own and
    // the median batch is reported.
    for (int i = 0; i < kRows / 2000; ++i) {
      p.push_back(time_ms(1, [&] { insert_batch(plain, next_p); }));
      e.push_back(time_ms(1, [&] { insert_batch(encrypted, next_e); }));
    }
    print_ratio("bulk insert, 2,000 rows per commit", median(p), median(e));
  }
  Database plain = open_plain(plain_path, false);
  Database encrypted = open_encrypted(encrypted_path, false);
  // Nine repetitions of ten single-row commits; pupil ids come from the shared seed, so both sides
  // insert the same rows.
  compare("10 commits of one row each", 9, [](Database& db, std::mt19937& rng) {
    for (int i = 0; i < 10; ++i) {
      db.execute("INSERT INTO entretiens(eleve_id, date, contenu) VALUES (?, '2026-01-05 09:00:00', ?)",
                 {static_cast<long long>(rng() % 2000), text_for(i)});
      db.commit();
    }
  }, plain, encrypted);
  compare("5,000 point lookups by key", 15, [](Database& db, std::mt19937& rng) {
    auto stmt = db.prepare("SELECT contenu FROM entretiens WHERE id = ?");
    for (int i = 0; i < 5000; ++i) {
      stmt.reset();
      // rng() % kRows + 1 stays within 1..50000, the ids of the bulk-loaded rows, even though the
      // commit test has added more.
      stmt.bind(1, static_cast<long long>(rng() % kRows + 1));
      stmt.step();
    }
  }, plain, encrypted);
  compare("full scan", 15, [](Database& db, std::mt19937&) {
    db.scalar("SELECT sum(length(contenu)) FROM entretiens");
  }, plain, encrypted);
  compare("indexed range query", 15, [](Database& db, std::mt19937&) {
    // Only dates in 2022 can match, and those come from rows where next % 6 == 2.
    db.query("SELECT id, date FROM entretiens WHERE date BETWEEN '2022-03-01' AND '2022-06-30' ORDER BY date");
  }, plain, encrypted);
  // What one page request does: open a connection, read one pupil's interviews.
  std::vector<double> p, e;
  std::mt19937 rng(11);
  // 41 runs, an odd count, so the median is exactly the 21st sample.
  for (int i = 0; i < 41; ++i) {
    const long long eleve = rng() % 2000;
    const char* sql = "SELECT id, date, contenu FROM entretiens WHERE eleve_id = ? ORDER BY date DESC";
    // The connection is a temporary, so each sample covers its opening, the query and its
    // destruction.
    p.push_back(time_ms(1, [&] { open_plain(plain_path, false).query(sql, {eleve}); }));
    e.push_back(time_ms(1, [&] { open_encrypted(encrypted_path, false).query(sql, {eleve}); }));
  }
  print_ratio("new connection + one pupil's rows", median(p), median(e));
}

void bench_kdf() {
  const auto salt_a = qs::vault::new_salt();
  const auto salt_b = qs::vault::new_salt();
  const std::string password = "Élève-Noël-2026";
  unsigned char out[32];
  // Calls OpenSSL directly with the vault's iteration counts, SHA-512, 16 salt bytes and 32 output
  // bytes, one derivation per salt, as the baseline for the two vault calls below.
  const double raw = time_ms(5, [&] {
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt_a.data(), 16,
                      qs::vault::KDF_ITERATIONS, EVP_sha512(), 32, out);
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt_b.data(), 16,
                      qs::vault::VERIFY_ITERATIONS, EVP_sha512(), 32, out);
  });
  const double ours = time_ms(5, [&] {
    qs::vault::derive_sqlcipher_key(password, salt_a);
    qs::vault::hash_for_verification(password, salt_b);
  });
  std::printf("\nKey derivations (vault key 256,000 + verification 200,000 iterations)\n");
  std::printf("  %-38s raw   %9.1f ms   ours      %9.1f ms   ratio %5.2f\n", "both derivations, one after the other",
              raw, ours, ours / raw);
  qs::bench::report("dérivations de clé (256 000 + 200 000 itérations)", qs::bench::ms(ours),
                    "PBKDF2 brut " + qs::bench::ms(raw), ours / raw);
}

}  // namespace

int main() {
  // The process id keeps the directories of concurrent runs apart; the directory is removed once
  // both benchmarks finish.
  const fs::path dir = fs::temp_directory_path() / ("quillstone-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  bench_storage(dir);
  bench_kdf();
  fs::remove_all(dir);
  return 0;
}
