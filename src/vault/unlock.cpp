#include "vault/unlock.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "vault/page_codec.h"

namespace qs::vault {

namespace fs = std::filesystem;

namespace {

std::atomic<ChangeHook> g_change_hook{nullptr};

void step(ChangeStep s) {
  if (auto hook = g_change_hook.load()) hook(s);
}

fs::path pending_path(std::string_view vault_dir) {
  fs::path p = meta_path(vault_dir);
  p += PENDING_META_SUFFIX;
  return p;
}

std::optional<VaultMetadata> read_pending(std::string_view vault_dir) {
  std::ifstream in(pending_path(vault_dir), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return parse_metadata(content.str());
}

std::vector<std::uint8_t> salt_bytes(const std::string& hex) {
  auto bytes = from_hex(hex);
  if (!bytes) throw MetadataError("metadata.json invalide : sel illisible");
  return *bytes;
}

struct Candidate {
  bool hash_matches = false;
  SecretString key;
};

// Verification hash and vault key, computed at the same time.
Candidate check(const VaultMetadata& meta, std::string_view password) {
  const auto kdf_salt = salt_bytes(meta.kdf_salt_hex);
  const auto verify_salt = salt_bytes(meta.verify_salt_hex);
  const int iter = static_cast<int>(meta.kdf_iter);
  // `password` and the salts outlive the future: it is awaited below.
  auto key = std::async(std::launch::async,
                        [&] { return SecretString{derive_sqlcipher_key(password, kdf_salt, iter)}; });
  const std::string hash = hash_for_verification(password, verify_salt, static_cast<int>(meta.verify_iter));
  Candidate c;
  c.hash_matches = secrets_equal(hash, meta.verify_hash_hex);
  c.key = key.get();
  if (!c.hash_matches) c.key = SecretString();
  return c;
}

bool opens(std::string_view vault_dir, const SecretString& key) {
  try {
    Database db = open_vault_database(db_path(vault_dir), key.str());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

void set_password_change_hook(ChangeHook hook) { g_change_hook.store(hook); }

bool password_matches(std::string_view vault_dir, std::string_view password) {
  auto meta = read_metadata(vault_dir);
  if (!meta) throw MetadataError("metadata.json manquant");
  const std::string hash = hash_for_verification(password, salt_bytes(meta->verify_salt_hex),
                                                 static_cast<int>(meta->verify_iter));
  return secrets_equal(hash, meta->verify_hash_hex);
}

UnlockResult unlock_vault(std::string_view vault_dir, std::string_view password) {
  UnlockResult result;
  const auto meta = read_metadata(vault_dir);
  if (!meta) return result;  // NoMetadata
  const auto pending = read_pending(vault_dir);

  Candidate current = check(*meta, password);
  if (current.hash_matches && opens(vault_dir, current.key)) {
    // The database is under the key of metadata.json: a change that did not
    // commit left metadata.json.new behind.
    if (pending) remove_quietly(pending_path(vault_dir));
    result.outcome = UnlockOutcome::Unlocked;
    result.key = current.key;
    return result;
  }
  if (pending) {
    Candidate next = check(*pending, password);
    if (next.hash_matches && opens(vault_dir, next.key)) {
      // A change committed its re-key but died before renaming the metadata.
      fs::path target = meta_path(vault_dir);
      std::error_code ec;
      fs::rename(pending_path(vault_dir), target, ec);
      if (ec) throw std::runtime_error("mise à jour de metadata.json impossible");
      result.outcome = UnlockOutcome::Unlocked;
      result.key = next.key;
      return result;
    }
    // A change is under way and neither password opened the database: the one
    // typed is the password the vault no longer has, or does not have yet.
    result.outcome = UnlockOutcome::WrongPassword;
    return result;
  }
  result.outcome = current.hash_matches ? UnlockOutcome::CannotOpen : UnlockOutcome::WrongPassword;
  return result;
}

SecretString change_vault_password(std::string_view vault_dir, const SecretString& old_key,
                                   std::string_view new_password) {
  NewCredentials creds = make_credentials(new_password);
  const fs::path pending = pending_path(vault_dir);
  fs::path pending_tmp = pending;
  pending_tmp += ".tmp";
  platform::replace_file_atomically(pending, pending_tmp, serialize_metadata(creds.meta));
  step(ChangeStep::PendingWritten);

  try {
    Database db = open_vault_database(db_path(vault_dir), old_key.str());
    SecretString rekey{"PRAGMA rekey = \"x'" + creds.key_hex.str() + "'\";"};
    db.exec(rekey.str());
  } catch (const std::exception&) {
    remove_quietly(pending);
    throw;
  }
  step(ChangeStep::Rekeyed);

  std::error_code ec;
  fs::rename(pending, meta_path(vault_dir), ec);
  if (ec) {
    // Put the database back under the old key, so metadata.json still opens it.
    try {
      Database db = open_vault_database(db_path(vault_dir), creds.key_hex.str());
      SecretString rekey{"PRAGMA rekey = \"x'" + old_key.str() + "'\";"};
      db.exec(rekey.str());
      remove_quietly(pending);
    } catch (const std::exception&) {
      // metadata.json.new still describes the database: the next unlock settles it.
    }
    throw std::runtime_error("écriture de metadata.json impossible : " + ec.message());
  }
  platform::sync_directory(meta_path(vault_dir).parent_path());
  step(ChangeStep::MetadataPromoted);
  return creds.key_hex;
}

}  // namespace qs::vault
