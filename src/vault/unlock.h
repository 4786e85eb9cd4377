// Unlocking a vault with its password, and changing that password, so that the
// database key and metadata.json can never be left disagreeing.
//
// A password change writes the new metadata beside the old one
// (metadata.json.new) before it re-keys the database, and promotes it over
// metadata.json only once the re-key has committed. Whatever moment the process
// dies, the database opens under the key of metadata.json or under the key of
// metadata.json.new; unlocking tries both and settles the pair: the metadata
// that opened the database stays, the other is removed.
#pragma once

#include <string>
#include <string_view>

#include "vault/kdf.h"
#include "vault/store.h"

namespace qs::vault {

inline constexpr const char* PENDING_META_SUFFIX = ".new";

enum class UnlockOutcome {
  Unlocked,       // key holds the vault key
  NoMetadata,     // the folder has no metadata.json
  WrongPassword,  // the password matches no metadata of the vault
  CannotOpen,     // the password matches, but its key does not open vault.db
};

struct UnlockResult {
  UnlockOutcome outcome = UnlockOutcome::NoMetadata;
  SecretString key;
};

// Checks `password` against the vault's metadata (verification hash first) and
// opens vault.db with the derived key, on a connection closed right after the
// probe. The two PBKDF2 derivations run at the same time on two threads.
// Throws MetadataError when a metadata file is damaged.
UnlockResult unlock_vault(std::string_view vault_dir, std::string_view password);

// The verification hash of `password` against the vault's current metadata.
// Throws MetadataError when metadata.json is missing or damaged.
bool password_matches(std::string_view vault_dir, std::string_view password);

// Re-keys the vault's database from `old_key` to a key derived from
// `new_password` with fresh salts and rewrites metadata.json, crash-safely.
// Returns the new key. Throws std::runtime_error with the failure's text; on
// failure the database stays under the old key and metadata.json unchanged.
SecretString change_vault_password(std::string_view vault_dir, const SecretString& old_key,
                                   std::string_view new_password);

// Points of a password change at which tests may stop the process.
enum class ChangeStep { PendingWritten, Rekeyed, MetadataPromoted };
using ChangeHook = void (*)(ChangeStep);
void set_password_change_hook(ChangeHook hook);

}  // namespace qs::vault
