// Encryption of database pages and of rollback-journal page images.
//
// A vault database is a sequence of 4096-byte pages. SQLite sees each page with
// its last 80 bytes reserved; on disk those 80 bytes hold a 16-byte IV and a
// 64-byte HMAC-SHA-512. The rest of the page (bytes 16..4015 of page 1, whose
// first 16 bytes hold the database salt, bytes 0..4015 of every other page) is
// AES-256-CBC ciphertext under the database key.
//
// Invariant: decrypt_page never writes plaintext into its output unless the
// page's HMAC has been verified first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qs::vault {

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kReserveBytes = 80;
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kHmacSize = 64;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kUsableSize = kPageSize - kReserveBytes;  // 4016

using PageKey = std::array<std::uint8_t, kKeySize>;
using PageSalt = std::array<std::uint8_t, kSaltSize>;

// The header SQLite expects in bytes 0..15 of a decrypted first page.
inline constexpr char kSqliteHeader[16] = "SQLite format 3";

// Derives the page-authentication key from the encryption key and the salt:
// PBKDF2-HMAC-SHA-512, password = key, salt = salt XOR 0x3a, 2 iterations.
PageKey derive_hmac_key(const PageKey& key, const PageSalt& salt);

// Encrypts and authenticates pages under one key and salt.
// Not thread-safe: one codec belongs to one database file handle.
class PageCodec {
 public:
  PageCodec(const PageKey& key, const PageSalt& salt);
  ~PageCodec();
  PageCodec(const PageCodec&) = delete;
  PageCodec& operator=(const PageCodec&) = delete;

  const PageSalt& salt() const { return salt_; }

  // Encrypts the plaintext page `pgno` (1-based, as SQLite sees it) into the
  // on-disk image `out`, with a fresh random IV. Returns false only when the
  // cryptographic library fails.
  bool encrypt_page(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out);

  // Verifies the HMAC of the on-disk image `in` of page `pgno`, then decrypts it
  // into `out`. Returns false, leaving `out` untouched, when the HMAC does not match.
  bool decrypt_page(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out);

  // Page images kept in the rollback journal, a file only this program reads:
  // the 4016 usable bytes are sealed with AES-256-GCM under a key derived from
  // the database key, with a random 96-bit nonce and the image's offset in the
  // journal as associated data; nonce and tag take the reserved bytes.
  // Decryption returns false, leaving `out` untouched, when the tag does not match.
  bool encrypt_journal_image(std::uint64_t offset, const std::uint8_t* in, std::uint8_t* out);
  bool decrypt_journal_image(std::uint64_t offset, const std::uint8_t* in, std::uint8_t* out);

 private:
  struct Impl;
  bool seal(std::size_t start, const std::uint8_t* tag, std::size_t tag_len,
            const std::uint8_t* in, std::uint8_t* out);
  bool open(std::size_t start, const std::uint8_t* tag, std::size_t tag_len,
            const std::uint8_t* in, std::uint8_t* out);

  PageKey key_{};
  PageKey hmac_key_{};
  PageKey journal_key_{};
  PageSalt salt_{};
  std::unique_ptr<Impl> impl_;
};

// Wipes a buffer in a way the compiler may not optimise away.
void secure_wipe(void* data, std::size_t size);

}  // namespace qs::vault
