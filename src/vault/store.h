// The vault store: where vault folders lie, their metadata.json, the runtime
// key of the unlocked vault, and the one open sequence of a vault database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vault/db.h"
#include "vault/kdf.h"

namespace qs::vault {

inline constexpr const char* APP_NAME = "Quillstone";
inline constexpr const char* DB_FILENAME = "vault.db";
inline constexpr const char* META_FILENAME = "metadata.json";

// The data directory (VAULTS_DIR): fixed at the first call from the platform's
// per-user data location, unless set_vaults_dir() chose it before.
const std::filesystem::path& vaults_dir();
// Chooses the data directory (start-up, tests). Not thread-safe with readers.
void set_vaults_dir(std::filesystem::path dir);
// Creates the data directory with its parents if missing.
void ensure_vaults_dir();

std::filesystem::path vault_path(std::string_view vault_dir);
std::filesystem::path db_path(std::string_view vault_dir);
std::filesystem::path meta_path(std::string_view vault_dir);

// Creates the vault folder (and the data directory); an existing one is fine.
void ensure_vault_dir(std::string_view vault_dir);

// Folder names of the data directory that hold a regular file vault.db, in
// ascending code-point order. Empty when the data directory does not exist.
std::vector<std::string> list_vaults();

// The content of metadata.json. Only the fields below are read back.
struct VaultMetadata {
  std::string kdf_salt_hex;
  std::int64_t kdf_iter = KDF_ITERATIONS;
  std::string verify_salt_hex;
  std::int64_t verify_iter = VERIFY_ITERATIONS;
  std::string verify_hash_hex;
};

// A metadata.json that is not valid JSON or lacks a needed field.
class MetadataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The exact bytes of metadata.json: one line, keys in their fixed order,
// ", " between members and ": " after keys, no final line break.
std::string serialize_metadata(const VaultMetadata& meta);
// Throws MetadataError with a French message on a damaged file.
VaultMetadata parse_metadata(std::string_view text);

// nullopt when the file does not exist; throws MetadataError when damaged.
std::optional<VaultMetadata> read_metadata(std::string_view vault_dir);
// Atomic rewrite through metadata.json.tmp: readers see the old or the new file.
void write_metadata(std::string_view vault_dir, const VaultMetadata& meta);

// Metadata for a new password: fresh salts, default iteration counts.
struct NewCredentials {
  VaultMetadata meta;
  SecretString key_hex;
};
NewCredentials make_credentials(std::string_view password);

// The runtime key: the unlocked vault's key as 64 hex characters, in memory
// only. Each call is thread-safe; a write replaces the whole value.
void set_runtime_key(std::string_view hex_key);
void clear_runtime_key();
std::optional<SecretString> get_runtime_key();

enum class OpenMode { Existing, Create };

// The open sequence of a vault database: raw key, the three cipher settings,
// then the probe "SELECT count(*) FROM sqlite_master". Also keeps temporary
// storage in memory and waits for locks held by other connections.
// Throws DbError (SQLite's message, never the key) when the file cannot be
// opened or the key does not fit it.
Database open_vault_database(const std::filesystem::path& path, std::string_view key_hex,
                             OpenMode mode = OpenMode::Existing);

}  // namespace qs::vault
