// The encrypted-database VFS: an SQLite VFS that wraps the platform's default one
// and stores every database page encrypted and authenticated (see page_codec.h).
//
// A connection opened through this VFS is keyed with SQL, before its first read:
//   PRAGMA key = "x'<64 hex digits>'";              raw 32-byte key, no derivation
//   PRAGMA kdf_iter = N;                            accepted, no effect on raw keys
//   PRAGMA cipher_hmac_algorithm = HMAC_SHA512;     the only algorithm supported
//   PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA512;
// and re-encrypted under a new key, crash-safely, with
//   PRAGMA rekey = "x'<64 hex digits>'";
//
// Guarantees:
// - a page reaches SQLite only after its HMAC has been verified; a page that
//   fails is an error (SQLITE_NOTADB for page 1, SQLITE_IOERR_DATA otherwise);
// - every page write draws a fresh random IV;
// - page images in the rollback journal are encrypted too; temporary files are
//   refused, so connections must keep temporary storage in memory;
// - keys are wiped from memory when the file is closed.
#pragma once

#include <cstdint>

namespace qs::vault {

inline constexpr const char* kCipherVfsName = "quillstone-cipher";

// Registers the VFS with SQLite (once per process, thread-safe) and returns its name.
const char* register_cipher_vfs();

// Points of a re-key at which tests may stop the process to prove that the file
// always opens entirely under the old key or entirely under the new one.
enum class RekeyStep {
  JournalStarted,       // journal created, header not yet valid
  JournalRecordWritten, // one more old page saved in the journal (page = its number)
  JournalCommitted,     // journal complete, synced and marked valid
  PageRewritten,        // one page written under the new key (page = its number)
  DatabaseSynced,       // every page under the new key, journal still present
  JournalDeleted,       // the re-key is committed
};
using RekeyFaultHook = void (*)(RekeyStep step, std::uint32_t page);

// Test hook, called at each step of every re-key of the process. nullptr removes it.
void set_rekey_fault_hook(RekeyFaultHook hook);

}  // namespace qs::vault
