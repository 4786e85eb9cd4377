/*
 * Keeps two process-wide values, each behind its own mutex: the data directory, fixed on first
 * use, and the unlocked vault's hex key. Every path helper rebuilds its path from the current data
 * directory on each call. metadata.json is written by a fixed-format serializer and read back by a
 * strict parser that checks the fields the unlock code later decodes and casts to int.
 * make_credentials draws salts and derives a key and a verification hash, and open_vault_database
 * keys a connection with such a hex key and probes it before handing it out.
 */
#include "vault/store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "platform/files.h"
#include "platform/paths.h"
#include "vault/cipher_vfs.h"
#include "vault/page_codec.h"

namespace qs::vault {

namespace fs = std::filesystem;

namespace {

std::mutex g_dir_mutex;
std::optional<fs::path> g_vaults_dir;

std::mutex g_key_mutex;
std::optional<SecretString> g_runtime_key;

// Ten seconds: a connection finding the database locked by another keeps retrying this long before
// its statement fails with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 10000;

bool is_hex_key(std::string_view key) {
  return key.size() == 64 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// JSON string in the form of the file: ASCII only, non-ASCII escaped.
std::string json_string(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', true);
}

std::string required_text(const nlohmann::json& obj, const char* section, const char* field) {
  auto it = obj.find(field);
  if (it == obj.end() || !it->is_string()) {
    throw MetadataError(std::string("metadata.json incomplet : champ ") + section + "." + field + " manquant");
  }
  return it->get<std::string>();
}

// An absent iter takes the fallback; a present one must be an integer from 1 to INT_MAX because
// unlock casts it to int, so 0, 2.5, "1000" and 3000000000 all throw.
std::int64_t optional_iter(const nlohmann::json& obj, const char* section, std::int64_t fallback) {
  auto it = obj.find("iter");
  if (it == obj.end()) return fallback;
  if (!it->is_number_integer() || it->get<std::int64_t>() < 1 ||
      it->get<std::int64_t>() > std::numeric_limits<int>::max()) {
    throw MetadataError(std::string("metadata.json invalide : champ ") + section + ".iter");
  }
  return it->get<std::int64_t>();
}

// Checks only that from_hex decodes the salt to at least one byte; the decoded bytes are
// discarded.
void check_salt(const std::string& hex, const char* section) {
  auto bytes = from_hex(hex);
  if (!bytes || bytes->empty()) {
    throw MetadataError(std::string("metadata.json invalide : champ ") + section + ".salt_hex");
  }
}

}  // namespace

const fs::path& vaults_dir() {
  std::lock_guard lock(g_dir_mutex);
  if (!g_vaults_dir) g_vaults_dir = platform::user_data_dir(APP_NAME);
  // The reference points into g_vaults_dir, so it shows the value a later set_vaults_dir stores.
  return *g_vaults_dir;
}

void set_vaults_dir(fs::path dir) {
  std::lock_guard lock(g_dir_mutex);
  g_vaults_dir = std::move(dir);
}

void ensure_vaults_dir() { fs::create_directories(vaults_dir()); }

fs::path vault_path(std::string_view vault_dir) { return vaults_dir() / fs::path(std::string(vault_dir)); }
fs::path db_path(std::string_view vault_dir) { return vault_path(vault_dir) / DB_FILENAME; }
fs::path meta_path(std::string_view vault_dir) { return vault_path(vault_dir) / META_FILENAME; }

void ensure_vault_dir(std::string_view vault_dir) { fs::create_directories(vault_path(vault_dir)); }

std::vector<std::string> list_vaults() {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing data directory, or one that cannot be opened, gives an empty list rather than an
  // exception.
  if (!fs::is_directory(vaults_dir(), ec)) return names;
  for (const auto& entry : fs::directory_iterator(vaults_dir(), ec)) {
    std::error_code entry_ec;
    if (!entry.is_directory(entry_ec)) continue;
    // A folder counts as a vault only when its vault.db is a regular file; a folder holding just
    // metadata.json is left out.
    if (!fs::is_regular_file(entry.path() / DB_FILENAME, entry_ec)) continue;
    names.push_back(entry.path().filename().string());
  }
  // std::string compares bytes; for UTF-8 that is code-point order.
  std::sort(names.begin(), names.end());
  return names;
}

// Written by hand because nlohmann::json orders object keys alphabetically, which would lose the
// fixed order kdf, verify, v. dklen, alg and v are written as constants and parse_metadata never
// reads them.
std::string serialize_metadata(const VaultMetadata& meta) {
  std::ostringstream out;
  out << "{\"kdf\": {\"salt_hex\": " << json_string(meta.kdf_salt_hex) << ", \"iter\": " << meta.kdf_iter
      << ", \"dklen\": 32, \"alg\": \"PBKDF2-HMAC-SHA512\"}, \"verify\": {\"salt_hex\": "
      << json_string(meta.verify_salt_hex) << ", \"iter\": " << meta.verify_iter
      << ", \"alg\": \"PBKDF2-HMAC-SHA512\", \"hash_hex\": " << json_string(meta.verify_hash_hex)
      << "}, \"v\": 1}";
  return out.str();
}

// Fails at the first problem: JSON syntax, a top-level object, both sections, the fields section
// by section, then the two salts. verify_hash_hex only has to be a string.
VaultMetadata parse_metadata(std::string_view text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    throw MetadataError("metadata.json illisible : ce n'est pas du JSON valide");
  }
  if (!doc.is_object()) throw MetadataError("metadata.json illisible : objet JSON attendu");
  auto kdf = doc.find("kdf");
  auto verify = doc.find("verify");
  if (kdf == doc.end() || !kdf->is_object()) throw MetadataError("metadata.json incomplet : section kdf manquante");
  if (verify == doc.end() || !verify->is_object()) {
    throw MetadataError("metadata.json incomplet : section verify manquante");
  }
  VaultMetadata meta;
  meta.kdf_salt_hex = required_text(*kdf, "kdf", "salt_hex");
  meta.kdf_iter = optional_iter(*kdf, "kdf", KDF_ITERATIONS);
  meta.verify_salt_hex = required_text(*verify, "verify", "salt_hex");
  meta.verify_iter = optional_iter(*verify, "verify", VERIFY_ITERATIONS);
  meta.verify_hash_hex = required_text(*verify, "verify", "hash_hex");
  check_salt(meta.kdf_salt_hex, "kdf");
  check_salt(meta.verify_salt_hex, "verify");
  return meta;
}

std::optional<VaultMetadata> read_metadata(std::string_view vault_dir) {
  const fs::path path = meta_path(vault_dir);
  std::ifstream in(path, std::ios::binary);
  // A missing file means no metadata, any other open failure a damaged file; an error while
  // testing existence also counts as missing.
  if (!in) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    throw MetadataError("metadata.json illisible");
  }
  std::ostringstream content;
  content << in.rdbuf();
  return parse_metadata(content.str());
}

void write_metadata(std::string_view vault_dir, const VaultMetadata& meta) {
  const fs::path target = meta_path(vault_dir);
  fs::path tmp = target;
  tmp += ".tmp";
  platform::replace_file_atomically(target, tmp, serialize_metadata(meta));
}

NewCredentials make_credentials(std::string_view password) {
  // Two fresh salts per call, so the same password gives different metadata and a different key
  // each time.
  const Salt kdf_salt = new_salt();
  const Salt verify_salt = new_salt();
  NewCredentials creds;
  creds.meta.kdf_salt_hex = to_hex(kdf_salt);
  creds.meta.verify_salt_hex = to_hex(verify_salt);
  // The two derivations run at the same time: the wait is one derivation.
  std::string pw(password);
  // The thread reads pw by reference: key.get() below waits for it before pw is wiped, and a
  // std::async future also blocks in its destructor if an exception skips get.
  auto key = std::async(std::launch::async, [&pw, &kdf_salt] { return derive_sqlcipher_key(pw, kdf_salt); });
  creds.meta.verify_hash_hex = hash_for_verification(password, verify_salt);
  creds.key_hex = SecretString(key.get());
  secure_wipe(pw.data(), pw.size());
  return creds;
}

void set_runtime_key(std::string_view hex_key) {
  // Built before taking the lock, so the string allocation stays outside the critical section.
  SecretString value{std::string(hex_key)};
  std::lock_guard lock(g_key_mutex);
  g_runtime_key = std::move(value);
}

void clear_runtime_key() {
  std::lock_guard lock(g_key_mutex);
  g_runtime_key.reset();
}

std::optional<SecretString> get_runtime_key() {
  std::lock_guard lock(g_key_mutex);
  // Returns a copy made under the lock, which survives a later clear_runtime_key.
  return g_runtime_key;
}

Database open_vault_database(const fs::path& path, std::string_view key_hex, OpenMode mode) {
  if (!is_hex_key(key_hex)) throw DbError(SQLITE_MISUSE, "clé de coffre invalide");
  // NOMUTEX leaves the connection unserialized by SQLite, so one Database serves one thread at a
  // time; without CREATE, Existing mode fails on a missing file instead of creating an empty one.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == OpenMode::Create) flags |= SQLITE_OPEN_CREATE;
  Database db = Database::open(path, flags, register_cipher_vfs());
  sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs);

  // SQLCipher needs the key before any page is read; the x'...' form hands over the key bytes
  // directly.
  SecretString key_pragma{"PRAGMA key = \"x'" + std::string(key_hex) + "'\";"};
  db.exec(key_pragma.str());
  db.exec("PRAGMA kdf_iter = 256000;");
  db.exec("PRAGMA cipher_hmac_algorithm = HMAC_SHA512;");
  db.exec("PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA512;");
  // Pages keep 80 bytes for the IV and HMAC; temporary storage never touches disk.
  int reserve = static_cast<int>(80);
  sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  db.exec("PRAGMA temp_store = MEMORY;");
  // A negative cache_size counts KiB: 32768 KiB, that is 32 MiB of page cache for this connection.
  db.exec("PRAGMA cache_size = -32768;");  // a whole vault fits: pages are decrypted once
  // The first statement to read page 1: under a wrong key SQLCipher cannot decrypt it, exec throws
  // DbError and db is never returned.
  db.exec("SELECT count(*) FROM sqlite_master;");
  return db;
}

}  // namespace qs::vault
