/*
 * Tests the vault storage layer inside a temporary data directory: which folders count as vaults,
 * the exact stored metadata format and how damaged metadata is reported, password key derivation
 * checked against a reference fixture, the process-wide runtime key, and refusal to open a missing
 * database. The fixture points the vaults directory into a fresh temporary directory before each
 * test, so vault_path, db_path and meta_path all resolve inside it.
 */
#include "vault/store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "vault/cipher_test_support.h"

namespace qs::vault {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const char* kEvaPassword = "\xC3\x89l\xC3\xA8ve-No\xC3\xABl-2026";  // Élève-Noël-2026, composed
const char* kEvaKey = "a9de10cca751f434b7521821678212f7c7f2096fe875c5469c93b92a3d8335e4";

class StoreTest : public ::testing::Test {
 protected:
  // Only the location is set; the vaults folder itself is not created here, which the first empty
  // listing relies on.
  void SetUp() override { set_vaults_dir(dir_.path() / "Quillstone"); }
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  TempDir dir_;
};

TEST_F(StoreTest, ListsVaultFoldersInCodePointOrder) {
  EXPECT_TRUE(list_vaults().empty());  // no data directory yet
  ensure_vaults_dir();
  for (const char* name : {"alice", "Zoé", "Eva", "Bob_sans_meta", "zz"}) {
    ensure_vault_dir(name);
    touch(db_path(name));
  }
  // Each entry below is a near miss that must not be listed: a folder with no vault.db, one
  // holding only a leftover temporary metadata file, one whose vault.db is a directory, and a
  // plain file in the vaults directory.
  ensure_vault_dir("Dossier_vide");
  ensure_vault_dir("Temporaire");
  touch(vault_path("Temporaire") / "metadata.json.tmp");
  ensure_vault_dir("Faux");
  fs::create_directory(db_path("Faux"));  // vault.db must be a regular file
  touch(vaults_dir() / "fichier.txt");
  // Code-point order puts uppercase initials before lowercase ones, so Zoé sorts before alice;
  // Bob_sans_meta is listed without any metadata, so the database file alone decides.
  EXPECT_EQ(list_vaults(), (std::vector<std::string>{"Bob_sans_meta", "Eva", "Zoé", "alice", "zz"}));
}

TEST_F(StoreTest, MetadataIsWrittenByteForByteInTheStoredFormat) {
  const auto fixture = test::fixtures_dir() / "sqlcipher4/Eva_Noel/metadata.json";
  const auto bytes = test::read_bytes(fixture);
  const std::string text(bytes.begin(), bytes.end());
  // Parsing then serializing must give back the exact text, so the key order, spacing and line
  // endings of serialize_metadata are fixed by the fixture.
  const VaultMetadata meta = parse_metadata(text);
  EXPECT_EQ(meta.kdf_salt_hex, "7d1f0c4e9a3b5d2e8f6a1c0b4d7e9f21");
  EXPECT_EQ(meta.verify_iter, 200000);
  EXPECT_EQ(serialize_metadata(meta), text);

  ensure_vault_dir("Eva");
  fs::path stale = meta_path("Eva");
  stale += ".tmp";
  touch(stale);  // a leftover of an interrupted rewrite
  write_metadata("Eva", meta);
  EXPECT_EQ(test::read_bytes(meta_path("Eva")), bytes);
  EXPECT_FALSE(fs::exists(stale));
  auto back = read_metadata("Eva");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->verify_hash_hex, meta.verify_hash_hex);
}

TEST_F(StoreTest, StoredIterationCountsAreHonoured) {
  VaultMetadata meta = parse_metadata(
      R"({"kdf": {"salt_hex": "00", "iter": 1000}, "verify": {"salt_hex": "01", "hash_hex": "ab"}, "v": 1})");
  EXPECT_EQ(meta.kdf_iter, 1000);
  EXPECT_EQ(meta.verify_iter, VERIFY_ITERATIONS);  // absent: the default
}

TEST_F(StoreTest, DamagedMetadataGivesAClearError) {
  // Each text breaks in one way: empty, truncated or non-object JSON, raw bytes, missing verify or
  // hash_hex, a non-hex salt, a string or negative iteration count, and a kdf that is not an
  // object; each must raise MetadataError naming metadata.json.
  const std::string cases[] = {
      "",
      "{",
      "[]",
      "\xff\xfe",
      R"({"kdf": {"salt_hex": "00"}})",
      R"({"kdf": {"salt_hex": "00"}, "verify": {"salt_hex": "01"}})",
      R"({"kdf": {"salt_hex": "zz"}, "verify": {"salt_hex": "01", "hash_hex": "ab"}})",
      R"({"kdf": {"salt_hex": "00", "iter": "beaucoup"}, "verify": {"salt_hex": "01", "hash_hex": "ab"}})",
      R"({"kdf": {"salt_hex": "00", "iter": -5}, "verify": {"salt_hex": "01", "hash_hex": "ab"}})",
      R"({"kdf": 3, "verify": {"salt_hex": "01", "hash_hex": "ab"}})",
  };
  ensure_vault_dir("Abimé");
  for (const auto& text : cases) {
    // Binary mode and truncation leave exactly this case's bytes, with nothing from the previous
    // case.
    std::ofstream(meta_path("Abimé"), std::ios::binary | std::ios::trunc) << text;
    try {
      read_metadata("Abimé");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const MetadataError& e) {
      EXPECT_NE(std::string(e.what()).find("metadata.json"), std::string::npos);
    }
  }
  // A vault without a metadata file is not an error: read_metadata returns an empty optional
  // instead of throwing.
  EXPECT_FALSE(read_metadata("Absent").has_value());
}

TEST(KeyDerivation, FollowsPasswordSaltAndIterationsExactly) {
  const Salt a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Salt b = a;
  // Flipping the lowest bit turns the last byte from 16 into 17, the smallest possible salt
  // change.
  b[15] ^= 1;
  const std::string k = derive_sqlcipher_key("secret-élève", a, 1000);
  EXPECT_EQ(k.size(), 64u);
  EXPECT_EQ(k, derive_sqlcipher_key("secret-élève", a, 1000));
  EXPECT_NE(k, derive_sqlcipher_key("secret-élève", b, 1000));
  EXPECT_NE(k, derive_sqlcipher_key("secret-élève", a, 1001));
  // The password's bytes as typed: a decomposed "é" is another password.
  EXPECT_NE(k, derive_sqlcipher_key("secret-e\xCC\x81l\xC3\xA8ve", a, 1000));
  EXPECT_NE(new_salt(), new_salt());
}

TEST(KeyDerivation, ReferenceVaultKeyAndVerificationHash) {
  const auto meta = parse_metadata(std::string(
      [] {
        auto b = test::read_bytes(test::fixtures_dir() / "sqlcipher4/Eva_Noel/metadata.json");
        return std::string(b.begin(), b.end());
      }()));
  const auto kdf_salt = *from_hex(meta.kdf_salt_hex);
  const auto verify_salt = *from_hex(meta.verify_salt_hex);
  EXPECT_EQ(derive_sqlcipher_key(kEvaPassword, kdf_salt, static_cast<int>(meta.kdf_iter)), kEvaKey);
  EXPECT_EQ(hash_for_verification(kEvaPassword, verify_salt, static_cast<int>(meta.verify_iter)),
            meta.verify_hash_hex);
}

TEST(RuntimeKey, IsAbsentSetReplacedAndCleared) {
  // The runtime key is shared process state, so it is cleared first in case an earlier test left
  // one set.
  clear_runtime_key();
  EXPECT_FALSE(get_runtime_key());
  set_runtime_key(test::kBasicKey);
  EXPECT_EQ(get_runtime_key()->str(), test::kBasicKey);
  set_runtime_key(test::kOtherKey);
  EXPECT_EQ(get_runtime_key()->str(), test::kOtherKey);
  clear_runtime_key();
  EXPECT_FALSE(get_runtime_key());
}

TEST_F(StoreTest, OpeningAMissingVaultFailsWithoutCreatingIt) {
  ensure_vault_dir("Fantôme");
  EXPECT_THROW(open_vault_database(db_path("Fantôme"), test::kOtherKey), DbError);
  EXPECT_FALSE(fs::exists(db_path("Fantôme")));
  // Even in Create mode, this arbitrary string in place of a key like test::kOtherKey makes
  // opening throw DbError.
  EXPECT_THROW(open_vault_database(db_path("Fantôme"), "pas-une-clé", OpenMode::Create), DbError);
}

}  // namespace
}  // namespace qs::vault
