// The encrypted database format, proved against files of the reference format
// and against an independent decoder written here from the format's facts.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "vault/cipher_vfs.h"
#include "vault/cipher_test_support.h"
#include "vault/kdf.h"
#include "vault/store.h"

namespace qs::vault {
namespace {

using test::kBasicKey;
using test::kOtherKey;
using test::read_bytes;
using test::TempDir;

// Hashes the text, so one fixed digest compares every decoded row at once.
std::string sha256_hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return to_hex(std::span<const std::uint8_t>(md, len));
}

// ---------------------------------------------------------------------------
// Files written by the reference implementation

class BasicFixture : public ::testing::Test {
 protected:
  // Each test works on its own copy in a temporary folder, so writes never reach the shared
  // fixture.
  void SetUp() override { path_ = test::copy_fixture("sqlcipher4/basic.db", dir_.path()); }
  TempDir dir_;
  std::filesystem::path path_;
};

TEST_F(BasicFixture, OpensWithItsKeyAndShowsItsContent) {
  Database db = open_vault_database(path_, kBasicKey);
  // The version, the row count, the sum and the sample values are fixed by the fixture. Reading
  // them, including the 24012-character row that spans several pages, shows the pages decode
  // across the whole file.
  EXPECT_EQ(db.scalar("PRAGMA user_version").as_int(), 7);
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok");
  auto totals = db.query_one("SELECT count(*), sum(n) FROM t");
  ASSERT_TRUE(totals);
  EXPECT_EQ((*totals)[0].as_int(), 300);
  EXPECT_DOUBLE_EQ((*totals)[1].as_real(), 45300.0);

  auto first = db.query_one("SELECT txt, b FROM t WHERE id = 1");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["txt"].as_text(), "ligne 001 élève Noël ÉTÉ œuvre xxxxxxx");
  EXPECT_EQ((*first)["b"].as_blob(), (Blob{0x01, 0xff, 0x00}));

  auto big = db.query_one("SELECT length(txt), substr(txt, 1, 16) FROM t WHERE id = 150");
  ASSERT_TRUE(big);
  EXPECT_EQ((*big)[0].as_int(), 24012);
  EXPECT_EQ((*big)[1].as_text(), "grand texte αβγ-");

  std::string all;
  for (const auto& row : db.query("SELECT txt FROM t ORDER BY id")) all += row[0].as_text() + "\n";
  // Joining every text with a newline before hashing makes any change to any of the 300 rows alter
  // the digest.
  EXPECT_EQ(sha256_hex(all), "ec5dfe370e9442ddbdcf1a5e4a64be16f62f20a6a2cfdfa675dad62d8d4fd62b");
  // The index is usable too.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM t INDEXED BY t_txt WHERE txt >= 'ligne'").as_int() > 0, true);
}

TEST_F(BasicFixture, AnyOtherKeyFailsAtTheProbe) {
  std::string near_key = kBasicKey;
  // Swapping the last hex digit between e and f gives a key that differs from the right one in a
  // single digit.
  near_key.back() = near_key.back() == 'e' ? 'f' : 'e';
  // Every wrong key must fail at open with SQLITE_NOTADB in the low byte of the extended code, and
  // the message must not contain the key.
  for (const std::string& key : {std::string(kOtherKey), near_key, std::string(64, '0')}) {
    try {
      open_vault_database(path_, key);
      ADD_FAILURE() << "opened with a wrong key";
    } catch (const DbError& e) {
      EXPECT_EQ(e.code() & 0xff, SQLITE_NOTADB) << e.what();
      EXPECT_EQ(std::string(e.what()).find(key), std::string::npos);
    }
  }
}

TEST_F(BasicFixture, WithoutAKeyNothingIsReadable) {
  // Opens through the cipher VFS without setting any key; the open itself succeeds, and the first
  // statement that reads the schema must throw.
  Database db = Database::open(path_, SQLITE_OPEN_READWRITE, register_cipher_vfs());
  EXPECT_THROW(db.exec("SELECT count(*) FROM sqlite_master"), DbError);
}

// A commit on one connection, then a fresh connection must find the file intact with both the
// insert and the update.
TEST_F(BasicFixture, WritesKeepTheFileReadableAfterReopening) {
  {
    Database db = open_vault_database(path_, kBasicKey);
    db.execute("INSERT INTO t(txt, n) VALUES (?, ?)", {"ajout après coup", 1.5});
    db.execute("UPDATE t SET txt = 'modifiée' WHERE id = 2");
    db.commit();
  }
  Database db = open_vault_database(path_, kBasicKey);
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM t").as_int(), 301);
  EXPECT_EQ(db.scalar("SELECT txt FROM t WHERE id = 2").as_text(), "modifiée");
}

// ---------------------------------------------------------------------------
// An independent decoder, from the format's facts, with OpenSSL only.

struct DecodedPage {
  // authentic tells whether the stored HMAC matched; plain is the whole 4096-byte page, decrypted
  // even when authentic is false.
  bool authentic = false;
  std::vector<std::uint8_t> plain;
};

// Decodes pages with OpenSSL alone, without the VFS. A page is 4096 bytes, with a 16-byte IV at
// 4016 and a 64-byte HMAC-SHA512 at 4032 in its last 80 bytes, AES-256-CBC over the rest, and a
// salt in the first 16 bytes of page 1. The key bytes serve directly as the AES key.
class IndependentDecoder {
 public:
  IndependentDecoder(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& key)
      : file_(file), key_(key) {
    std::uint8_t salt[16];
    // The MAC salt is the file salt with every byte XORed by 0x3a; PBKDF2-HMAC-SHA512 with 2
    // iterations over the 32 key bytes gives the 32-byte HMAC key.
    for (int i = 0; i < 16; ++i) salt[i] = file_[static_cast<std::size_t>(i)] ^ 0x3a;
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key_.data()), 32, salt, 16, 2, EVP_sha512(), 32, hmac_key_);
  }

  // Counts whole pages only; a trailing partial page is ignored.
  std::size_t pages() const { return file_.size() / 4096; }

  DecodedPage decode(std::uint32_t pgno) const {
    // pgno counts from 1, so page 1 starts at byte 0.
    const std::uint8_t* page = file_.data() + static_cast<std::size_t>(pgno - 1) * 4096;
    // On page 1 the first 16 bytes are the salt, not ciphertext, so both the MAC and the
    // decryption skip them.
    const std::size_t start = pgno == 1 ? 16 : 0;
    const std::uint8_t* iv = page + 4016;
    std::vector<std::uint8_t> mac_input(page + start, page + 4032);
    // The MAC covers the bytes from start up to 4032, IV included, followed by the page number as
    // 4 little-endian bytes; page 2 appends 02 00 00 00. A page moved to another position
    // therefore fails.
    for (int i = 0; i < 4; ++i) mac_input.push_back(static_cast<std::uint8_t>(pgno >> (8 * i)));
    unsigned char mac[64];
    unsigned int mac_len = 0;
    HMAC(EVP_sha512(), hmac_key_, 32, mac_input.data(), mac_input.size(), mac, &mac_len);
    DecodedPage out;
    // Both the length and all 64 bytes of the stored HMAC must match.
    out.authentic = mac_len == 64 && std::memcmp(mac, page + 4032, 64) == 0;
    out.plain.assign(4096, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, fin = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key_.data(), iv);
    // Padding is off because the ciphertext, 4016 bytes or 4000 on page 1, is a whole number of
    // 16-byte blocks (251 or 250).
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, out.plain.data() + start, &n, page + start, static_cast<int>(4016 - start));
    EVP_DecryptFinal_ex(ctx, out.plain.data() + start + n, &fin);
    EVP_CIPHER_CTX_free(ctx);
    // Page 1 gets the standard SQLite header text back in place of the salt, its terminating zero
    // making 16 bytes, so stock SQLite can open the decoded file.
    if (pgno == 1) std::memcpy(out.plain.data(), "SQLite format 3", 16);
    return out;
  }

 private:
  // Holds a reference, so the decoder must not outlive the vector it was built from.
  const std::vector<std::uint8_t>& file_;
  std::vector<std::uint8_t> key_;
  std::uint8_t hmac_key_[32];
};

// The keys passed here are 64 hex digits, giving 32 bytes.
std::vector<std::uint8_t> key_bytes(const char* hex) { return *from_hex(hex); }

// Writes a vault through the library and checks it with the decoder: every page must authenticate,
// and the decrypted pages joined in order must be a database that plain SQLite reads with the same
// rows.
TEST(CipherFormat, DatabaseWrittenHereDecodesWithAnIndependentDecoder) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  {
    Database db = open_vault_database(path, kOtherKey, OpenMode::Create);
    db.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, texte TEXT NOT NULL)");
    for (int i = 0; i < 200; ++i) {
      db.execute("INSERT INTO notes(texte) VALUES (?)", {"entretien n°" + std::to_string(i) + std::string(200, 'z')});
    }
    db.commit();
  }
  const auto file = read_bytes(path);
  // More than five pages means the check covers many pages besides page 1, and the size must be a
  // whole number of pages.
  ASSERT_GT(file.size(), 4096u * 5);
  ASSERT_EQ(file.size() % 4096, 0u);
  IndependentDecoder decoder(file, key_bytes(kOtherKey));
  std::vector<std::uint8_t> plain_file;
  for (std::uint32_t p = 1; p <= decoder.pages(); ++p) {
    DecodedPage page = decoder.decode(p);
    ASSERT_TRUE(page.authentic) << "page " << p;
    plain_file.insert(plain_file.end(), page.plain.begin(), page.plain.end());
  }
  // Page 1 holds an ordinary header: page size 4096, 80 reserved bytes.
  EXPECT_EQ(plain_file[16], 0x10);
  // Bytes 16 and 17 hold the page size big-endian, so 0x10 0x00 is 4096; byte 20 is the reserved
  // space at the end of each page.
  EXPECT_EQ(plain_file[17], 0x00);
  EXPECT_EQ(plain_file[20], 80);
  // The decoded pages form a database that plain SQLite reads.
  const auto plain_path = dir.path() / "plain.db";
  test::write_bytes(plain_path, plain_file);
  Database plain = Database::open(plain_path, SQLITE_OPEN_READONLY);
  EXPECT_EQ(plain.scalar("PRAGMA integrity_check").as_text(), "ok");
  EXPECT_EQ(plain.scalar("SELECT count(*) FROM notes").as_int(), 200);
  // Row ids start at 1 while the loop counted from 0, so id 43 holds number 42.
  EXPECT_EQ(plain.scalar("SELECT substr(texte, 1, 14) FROM notes WHERE id = 43").as_text(), "entretien n°42");
}

TEST(CipherFormat, ReferenceFixtureAgreesWithTheIndependentDecoder) {
  const auto file = read_bytes(test::fixtures_dir() / "sqlcipher4/basic.db");
  IndependentDecoder decoder(file, key_bytes(kBasicKey));
  // Every one of the fixture's 73 pages must authenticate under the decoder's reading of the
  // format.
  EXPECT_EQ(decoder.pages(), 73u);
  for (std::uint32_t p = 1; p <= decoder.pages(); ++p) EXPECT_TRUE(decoder.decode(p).authentic) << "page " << p;
}

TEST(CipherFormat, EveryPageWriteDrawsAFreshIv) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  std::set<std::string> ivs;
  // After each commit, takes the 16-byte IV of every page on disk. A failed insert into the set
  // means the IV was seen before, on any page or in any earlier scan.
  auto collect = [&] {
    const auto file = read_bytes(path);
    for (std::size_t off = 0; off + 4096 <= file.size(); off += 4096) {
      EXPECT_TRUE(ivs.insert(std::string(file.begin() + static_cast<long>(off + 4016),
                                         file.begin() + static_cast<long>(off + 4032)))
                      .second)
          << "IV reused at offset " << off;
    }
  };
  Database db = open_vault_database(path, kOtherKey, OpenMode::Create);
  db.exec("CREATE TABLE t(x TEXT)");
  db.execute("INSERT INTO t VALUES ('a')");
  db.commit();
  collect();
  // The same content written again still gets new IVs.
  for (int i = 0; i < 3; ++i) {
    // Six more commits follow, each scanned against every IV collected so far.
    db.execute("UPDATE t SET x = 'b'");
    db.commit();
    collect();
    db.execute("UPDATE t SET x = 'a'");
    db.commit();
    collect();
  }
}

// ---------------------------------------------------------------------------
// Tampering

TEST(CipherTamper, AnyFlippedByteMakesTheReadFail) {
  TempDir dir;
  const auto original = dir.path() / "original.db";
  {
    Database db = open_vault_database(original, kOtherKey, OpenMode::Create);
    // The index adds a second b-tree, so flips on index pages are reached by the INDEXED BY query.
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, x TEXT); CREATE INDEX t_x ON t(x);");
    for (int i = 0; i < 60; ++i) db.execute("INSERT INTO t(x) VALUES (?)", {std::string(300, char('a' + i % 26))});
    db.commit();
  }
  const auto clean = read_bytes(original);
  const std::size_t pages = clean.size() / 4096;
  ASSERT_GE(pages, 6u);
  // Salt, first and last ciphertext bytes, IV and HMAC of every page.
  const std::size_t offsets[] = {0, 15, 16, 17, 2000, 4015, 4016, 4031, 4032, 4095};
  const auto target = dir.path() / "tampered.db";
  int checked = 0;
  for (std::size_t p = 0; p < pages; ++p) {
    for (std::size_t in_page : offsets) {
      // On later pages, offsets 0 and 15 become 100 and 115, so those flips land in ciphertext
      // instead.
      if (p > 0 && in_page < 16) in_page += 100;  // only page 1 holds a salt
      auto bytes = clean;
      // Each run starts from the unaltered bytes and flips the lowest bit of a single byte.
      bytes[p * 4096 + in_page] ^= 0x01;
      test::write_bytes(target, bytes);
      bool failed = false;
      try {
        // Any of the following counts as detection: a throw at open, a throw in either query, or
        // an integrity report other than ok.
        Database db = open_vault_database(target, kOtherKey);
        db.query("SELECT * FROM t");
        db.query("SELECT x FROM t INDEXED BY t_x WHERE x > ''");
        // The integrity check reports unreadable pages in its rows.
        failed = db.scalar("PRAGMA integrity_check").as_text() != "ok";
      } catch (const DbError&) {
        failed = true;
      }
      EXPECT_TRUE(failed) << "page " << p + 1 << " byte " << in_page << " was flipped unnoticed";
      ++checked;
    }
  }
  // Every page times every offset must have run.
  EXPECT_EQ(checked, static_cast<int>(pages * std::size(offsets)));
}

// ---------------------------------------------------------------------------
// Nothing in the clear on disk

TEST(CipherPlaintext, MarkerReachesNeitherTheDatabaseNorTheJournal) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  const auto journal = dir.path() / "vault.db-journal";
  const std::string marker = "MARQUEUR-CONFIDENTIEL-7f3a";
  Database db = open_vault_database(path, kOtherKey, OpenMode::Create);
  db.exec("PRAGMA cache_size = 2");  // forces pages out to the file mid-transaction
  db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, x TEXT)");
  db.begin();
  // 50 rows, each the marker plus 500 bytes, in one open transaction. With a two-page cache they
  // spill into the file before commit, and that file must still hold no plain marker.
  for (int i = 0; i < 50; ++i) db.execute("INSERT INTO t(x) VALUES (?)", {marker + std::string(500, 'm')});
  ASSERT_TRUE(std::filesystem::exists(journal));
  EXPECT_FALSE(test::contains(read_bytes(path), marker));
  db.commit();
  EXPECT_FALSE(test::contains(read_bytes(path), marker));

  // A second transaction puts the marker's old pages into the journal.
  db.begin();
  db.execute("UPDATE t SET x = 'effacé'");
  ASSERT_TRUE(std::filesystem::exists(journal));
  const auto during = read_bytes(journal);
  // More than four pages of old images land in the journal, yet none of them may show the marker
  // in plain text.
  EXPECT_GT(during.size(), 4096u * 4);
  EXPECT_FALSE(test::contains(during, marker));
  EXPECT_FALSE(test::contains(read_bytes(path), marker));
  db.rollback();  // replays the encrypted journal images
  // All 50 marker rows come back after the rollback, which shows the journal images decrypt
  // correctly.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM t WHERE x LIKE 'MARQUEUR%'").as_int(), 50);
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok");
  EXPECT_FALSE(test::contains(read_bytes(path), marker));
}

TEST(CipherPlaintext, TemporaryFilesAreRefused) {
  TempDir dir;
  Database db = open_vault_database(dir.path() / "vault.db", kOtherKey, OpenMode::Create);
  // With file-backed temporary storage, a two-page temporary cache and 2000 rows of 500 random
  // bytes, the temporary table has to spill to a file, and the statement must throw.
  db.exec("PRAGMA temp_store = FILE");
  // A temporary table big enough to leave the cache would need a file.
  EXPECT_THROW(db.exec("PRAGMA temp.cache_size = 2; CREATE TEMP TABLE scratch(x);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                       " INSERT INTO scratch SELECT randomblob(500) FROM n;"),
               DbError);
  db.exec("PRAGMA temp_store = MEMORY");
  // Kept in memory instead, a temporary table works.
  EXPECT_NO_THROW(db.exec("CREATE TEMP TABLE scratch2(x); INSERT INTO scratch2 VALUES (1);"));
}

TEST(CipherPlaintext, NewDatabaseWithoutKeyIsNeverWritten) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  Database db = Database::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, register_cipher_vfs());
  EXPECT_THROW(db.exec("CREATE TABLE t(x)"), DbError);
  // Without a key, the first write throws and the file the open created stays at 0 bytes.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// ---------------------------------------------------------------------------
// Crash safety: a writer killed at random moments

struct CrashRun {
  std::set<long long> committed;
};

// Starts the writer, lets it work for `ms` milliseconds, kills it, and returns
// the transaction numbers it reported as committed.
std::set<long long> run_and_kill(const std::filesystem::path& db, int ms) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The child sends its standard output into the pipe and replaces itself with the writer program,
  // given the path and the key. _exit(127) runs only if execl fails.
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(QS_CRASH_WRITER, QS_CRASH_WRITER, db.c_str(), kOtherKey, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its write end, so reading stops at end of file once the killed child's end
  // is gone.
  close(fds[1]);
  usleep(static_cast<useconds_t>(ms) * 1000);
  // SIGKILL cannot be caught, so the writer stops wherever it is, inside a transaction or between
  // two.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  std::set<long long> done;
  std::size_t pos = 0;
  // Each complete line is one committed transaction number. A last line cut off before its newline
  // is dropped, so a number half-written at the kill never counts.
  while (pos < out.size()) {
    auto end = out.find('\n', pos);
    if (end == std::string::npos) break;
    done.insert(std::stoll(out.substr(pos, end - pos)));
    pos = end + 1;
  }
  return done;
}

TEST(CipherCrash, KilledWriterLeavesEveryCommittedTransaction) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  std::set<long long> committed;
  unsigned seed = 12345;
  int hot_journals = 0;
  for (int round = 0; round < 30; ++round) {
    // A fixed-seed linear congruential step makes the kill times repeat from run to run; (seed >>
    // 8) % 120 plus 30 gives a wait of 30 to 149 ms.
    seed = seed * 1103515245u + 12345u;
    const int ms = 30 + static_cast<int>((seed >> 8) % 120);
    auto done = run_and_kill(path, ms);
    committed.insert(done.begin(), done.end());
    // A journal left after the kill shows the writer died inside a transaction, and the following
    // open has to deal with it.
    if (std::filesystem::exists(dir.path() / "vault.db-journal")) ++hot_journals;

    Database db = open_vault_database(path, kOtherKey);
    ASSERT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok") << "round " << round;
    std::set<long long> present;
    for (const auto& row : db.query("SELECT n FROM batches")) present.insert(row[0].as_int());
    // Every number ever reported as committed, in any round, must still be present.
    for (long long n : committed) ASSERT_TRUE(present.count(n)) << "lost committed transaction " << n;
    // Each batch is whole: all of its rows or none.
    for (const auto& row : db.query("SELECT batch, count(*) FROM rows GROUP BY batch")) {
      ASSERT_EQ(row[1].as_int(), 12) << "torn batch " << row[0].as_int();
    }
    // No row may belong to a batch number missing from batches, so the two tables must always
    // change together.
    for (const auto& row : db.query("SELECT count(*) FROM rows WHERE batch NOT IN (SELECT n FROM batches)")) {
      ASSERT_EQ(row[0].as_int(), 0);
    }
  }
  // More than 30 numbers over 30 rounds shows the writers did real work between kills.
  EXPECT_GT(committed.size(), 30u);
  // Some kills must have landed mid-transaction, or the test proved nothing.
  EXPECT_GT(hot_journals, 0);
}

// ---------------------------------------------------------------------------
// Re-key

void fill(const std::filesystem::path& path, const char* key) {
  // 120 rows of more than 400 bytes each spread over many pages.
  Database db = open_vault_database(path, key, OpenMode::Create);
  db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, x TEXT)");
  for (int i = 0; i < 120; ++i) db.execute("INSERT INTO t(x) VALUES (?)", {"ligne " + std::to_string(i) + std::string(400, 'r')});
  db.commit();
}

// The content of the file under `key`, or "" when it does not open under it.
std::string content_under(const std::filesystem::path& path, const char* key) {
  try {
    Database db = open_vault_database(path, key);
    // A file that opens but fails the check returns "corrompue", so a damaged file cannot pass for
    // either content or "".
    if (db.scalar("PRAGMA integrity_check").as_text() != "ok") return "corrompue";
    std::string all;
    // Joining id and text per row fingerprints the whole table; id 1 contributes "1ligne 0"
    // followed by its r's.
    for (const auto& row : db.query("SELECT id, x FROM t ORDER BY id")) all += row[0].as_text() + row[1].as_text();
    return all;
  } catch (const DbError&) {
    return "";
  }
}

TEST(CipherRekey, ReencryptsEveryPageUnderTheNewKey) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  fill(path, kBasicKey);
  const std::string before = content_under(path, kBasicKey);
  {
    Database db = open_vault_database(path, kBasicKey);
    db.exec(std::string("PRAGMA rekey = \"x'") + kOtherKey + "'\";");
    // The same connection goes on working under the new key.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM t").as_int(), 120);
    db.execute("INSERT INTO t(x) VALUES ('après')");
    db.commit();
  }
  EXPECT_EQ(content_under(path, kBasicKey), "");
  // The new row gets id 121, so the content is the old content followed by "121après".
  EXPECT_EQ(content_under(path, kOtherKey), before + "121après");
  // No journal remains after the rekey and the commit that follows it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault.db-journal"));
  const auto file = read_bytes(path);
  IndependentDecoder decoder(file, key_bytes(kOtherKey));
  // Every page must authenticate under the new key, so no page was left under the old one.
  for (std::uint32_t p = 1; p <= decoder.pages(); ++p) EXPECT_TRUE(decoder.decode(p).authentic) << "page " << p;
}

TEST(CipherRekey, RefusesMalformedKeysAndLeavesTheFile) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  fill(path, kBasicKey);
  Database db = open_vault_database(path, kBasicKey);
  for (const char* bad : {"PRAGMA rekey = 'motdepasse'", "PRAGMA rekey = \"x'abc'\"", "PRAGMA rekey"}) {
    EXPECT_THROW(db.exec(bad), DbError) << bad;
  }
  EXPECT_NE(content_under(path, kBasicKey), "");
}

// Set only in the forked child, before the hook is installed: the step and page to die at, where
// page 0 matches any page.
RekeyStep g_stop_step;
std::uint32_t g_stop_page;

void stop_here(RekeyStep step, std::uint32_t page) {
  // _exit(0) ends the child at once, without destructors or flushes, and its code 0 tells the
  // parent the chosen step was reached.
  if (step == g_stop_step && (page == g_stop_page || g_stop_page == 0)) _exit(0);
}

TEST(CipherRekey, DyingAtAnyStepLeavesTheFileWholeUnderOneKey) {
  struct Case {
    RekeyStep step;
    std::uint32_t page;
    bool expect_new;
  };
  // Up to and including DatabaseSynced, the file comes back whole under the old key; once the
  // journal is deleted, it is whole under the new key.
  const Case cases[] = {
      {RekeyStep::JournalStarted, 0, false},       {RekeyStep::JournalRecordWritten, 1, false},
      {RekeyStep::JournalRecordWritten, 10, false}, {RekeyStep::JournalCommitted, 0, false},
      {RekeyStep::PageRewritten, 1, false},        {RekeyStep::PageRewritten, 7, false},
      {RekeyStep::DatabaseSynced, 0, false},       {RekeyStep::JournalDeleted, 0, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.path() / "vault.db";
    fill(path, kBasicKey);
    const std::string before = content_under(path, kBasicKey);
    pid_t pid = fork();
    // The rekey runs in a forked child, so dying at a step leaves the parent free to inspect the
    // file.
    if (pid == 0) {
      g_stop_step = c.step;
      g_stop_page = c.page;
      set_rekey_fault_hook(stop_here);
      try {
        Database db = open_vault_database(path, kBasicKey);
        db.exec(std::string("PRAGMA rekey = \"x'") + kOtherKey + "'\";");
      } catch (...) {
      }
      _exit(3);  // the step was never reached
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 3 means the hook never fired, so the case would prove nothing and fails instead.
    ASSERT_EQ(WEXITSTATUS(status), 0) << "step " << static_cast<int>(c.step) << " not reached";

    // Whichever key is tried first, the file opens whole under exactly one.
    const std::string under_new = content_under(path, kOtherKey);
    // The new key is tried first, so a failed open under it must leave the file readable under the
    // old key.
    const std::string under_old = content_under(path, kBasicKey);
    if (c.expect_new) {
      EXPECT_EQ(under_new, before) << "step " << static_cast<int>(c.step);
      EXPECT_EQ(under_old, "");
    } else {
      EXPECT_EQ(under_old, before) << "step " << static_cast<int>(c.step) << " page " << c.page;
      EXPECT_EQ(under_new, "");
      // After the roll-back, a new re-key succeeds.
      {
        // A second rekey must then succeed, and all the content must read under the new key.
        Database db = open_vault_database(path, kBasicKey);
        db.exec(std::string("PRAGMA rekey = \"x'") + kOtherKey + "'\";");
      }
      EXPECT_EQ(content_under(path, kOtherKey), before);
    }
  }
}

}  // namespace
}  // namespace qs::vault
