/*
 * Encrypts and authenticates database pages and rollback-journal page images with OpenSSL. A
 * PageCodec derives two more keys from the database key: one for page HMACs, through PBKDF2 with
 * the salt, and one for journal images, through an HMAC of a fixed label. Its constructor sets up
 * reusable cipher and MAC contexts once, so each later call only supplies a fresh IV or nonce.
 * Pages go through seal and open: AES-256-CBC over the usable bytes, with a random IV and an
 * HMAC-SHA-512 stored in the 80 reserved bytes and the page number as extra authenticated input.
 * Journal images use AES-256-GCM, with their journal offset as associated data.
 */
#include "vault/page_codec.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace qs::vault {

namespace {

// Writes v least significant byte first, so page 1 becomes 01 00 00 00; this tag ties each image's
// HMAC to its page number.
void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_le64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Fetched once on first use and kept for the life of the process; a failed fetch leaves nullptr,
// which the PageCodec constructor turns into an exception.
const EVP_CIPHER* aes_256_cbc() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return cipher;
}

EVP_MAC* hmac_algorithm() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

}  // namespace

void secure_wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

PageKey derive_hmac_key(const PageKey& key, const PageSalt& salt) {
  PageSalt hmac_salt;
  for (std::size_t i = 0; i < kSaltSize; ++i) hmac_salt[i] = salt[i] ^ 0x3a;
  PageKey out{};
  // Any return other than 1 is a failure and throws; out stays 32 bytes, the PageKey size.
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size()),
                        hmac_salt.data(), static_cast<int>(hmac_salt.size()), 2, EVP_sha512(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    throw std::runtime_error("dérivation de la clé d'authentification impossible");
  }
  return out;
}

namespace {

const EVP_CIPHER* aes_256_gcm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

constexpr std::size_t kGcmNonceSize = 12;
constexpr std::size_t kGcmTagSize = 16;
constexpr char kJournalKeyLabel[] = "quillstone journal images";

// The journal key is the first 32 bytes of HMAC-SHA-512(database key, label without its NUL). The
// full 64-byte digest is wiped once copied, and a failed or short HMAC throws.
PageKey derive_journal_key(const PageKey& key) {
  unsigned char full[64];
  unsigned int len = 0;
  if (!HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(kJournalKeyLabel), sizeof kJournalKeyLabel - 1, full, &len) ||
      len != sizeof full) {
    throw std::runtime_error("dérivation de la clé du journal impossible");
  }
  PageKey out{};
  std::memcpy(out.data(), full, out.size());
  secure_wipe(full, sizeof full);
  return out;
}

}  // namespace

// The cipher and MAC contexts get their keys once in the PageCodec constructor. scratch holds a
// decrypted journal image until its GCM tag is verified.
struct PageCodec::Impl {
  EVP_CIPHER_CTX* enc = nullptr;
  EVP_CIPHER_CTX* dec = nullptr;
  EVP_CIPHER_CTX* jenc = nullptr;
  EVP_CIPHER_CTX* jdec = nullptr;
  EVP_MAC_CTX* mac = nullptr;
  std::uint8_t scratch[kUsableSize];

  ~Impl() {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    EVP_CIPHER_CTX_free(jenc);
    EVP_CIPHER_CTX_free(jdec);
    EVP_MAC_CTX_free(mac);
    // scratch may still hold the plaintext of the last journal image, so it is wiped before
    // release.
    secure_wipe(scratch, sizeof scratch);
  }

  // HMAC-SHA-512 over data || tag.
  bool hmac(const std::uint8_t* data, std::size_t len, const std::uint8_t* tag, std::size_t tag_len,
            std::uint8_t out[kHmacSize]) {
    std::size_t out_len = 0;
    // Passing no key restarts the MAC with the key set in the constructor, so each call computes a
    // fresh HMAC over data then tag.
    return EVP_MAC_init(mac, nullptr, 0, nullptr) == 1 && EVP_MAC_update(mac, data, len) == 1 &&
           EVP_MAC_update(mac, tag, tag_len) == 1 &&
           EVP_MAC_final(mac, out, &out_len, kHmacSize) == 1 && out_len == kHmacSize;
  }

  // Only the IV changes here; the cipher and key stay as bound in the constructor. Padding is off
  // because every length is whole AES blocks: 4016 = 251 × 16, and 4000 = 250 × 16 for page 1.
  // Succeeds only when exactly len bytes come out.
  static bool run(EVP_CIPHER_CTX* ctx, const std::uint8_t* iv, const std::uint8_t* in,
                  std::size_t len, std::uint8_t* out, bool encrypt) {
    int n = 0, fin = 0;
    const int ok = encrypt ? EVP_EncryptInit_ex2(ctx, nullptr, nullptr, iv, nullptr)
                           : EVP_DecryptInit_ex2(ctx, nullptr, nullptr, iv, nullptr);
    if (ok != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    if (encrypt) {
      if (EVP_EncryptUpdate(ctx, out, &n, in, static_cast<int>(len)) != 1) return false;
      if (EVP_EncryptFinal_ex(ctx, out + n, &fin) != 1) return false;
    } else {
      if (EVP_DecryptUpdate(ctx, out, &n, in, static_cast<int>(len)) != 1) return false;
      if (EVP_DecryptFinal_ex(ctx, out + n, &fin) != 1) return false;
    }
    return static_cast<std::size_t>(n + fin) == len;
  }
};

PageCodec::PageCodec(const PageKey& key, const PageSalt& salt)
    : key_(key),
      hmac_key_(derive_hmac_key(key, salt)),
      journal_key_(derive_journal_key(key)),
      salt_(salt),
      impl_(std::make_unique<Impl>()) {
  impl_->enc = EVP_CIPHER_CTX_new();
  impl_->dec = EVP_CIPHER_CTX_new();
  impl_->jenc = EVP_CIPHER_CTX_new();
  impl_->jdec = EVP_CIPHER_CTX_new();
  impl_->mac = EVP_MAC_CTX_new(hmac_algorithm());
  if (!impl_->enc || !impl_->dec || !impl_->jenc || !impl_->jdec || !impl_->mac || !aes_256_cbc() ||
      !aes_256_gcm()) {
    throw std::runtime_error("initialisation du chiffrement impossible");
  }
  // A mutable array, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
  char digest[] = "SHA512";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  // Keys are bound here once. Any failure throws, and the unique_ptr then frees whatever contexts
  // were created.
  if (EVP_EncryptInit_ex2(impl_->enc, aes_256_cbc(), key_.data(), nullptr, nullptr) != 1 ||
      EVP_DecryptInit_ex2(impl_->dec, aes_256_cbc(), key_.data(), nullptr, nullptr) != 1 ||
      EVP_EncryptInit_ex2(impl_->jenc, aes_256_gcm(), journal_key_.data(), nullptr, nullptr) != 1 ||
      EVP_DecryptInit_ex2(impl_->jdec, aes_256_gcm(), journal_key_.data(), nullptr, nullptr) != 1 ||
      EVP_MAC_init(impl_->mac, hmac_key_.data(), hmac_key_.size(), params) != 1) {
    throw std::runtime_error("initialisation du chiffrement impossible");
  }
}

// Impl's destructor runs after this body, freeing the contexts and wiping scratch.
PageCodec::~PageCodec() {
  secure_wipe(key_.data(), key_.size());
  secure_wipe(hmac_key_.data(), hmac_key_.size());
  secure_wipe(journal_key_.data(), journal_key_.size());
}

// Layout of an on-disk image: [start, kUsableSize) ciphertext, then the IV,
// then the HMAC of ciphertext || IV || tag.
bool PageCodec::seal(std::size_t start, const std::uint8_t* tag, std::size_t tag_len,
                     const std::uint8_t* in, std::uint8_t* out) {
  // The IV fills bytes 4016..4031 and the HMAC fills 4032..4095. The MAC covers ciphertext plus
  // IV, then the tag: for page 1 that is 4000 + 16 = 4016 bytes, then the 4 tag bytes.
  std::uint8_t* iv = out + kUsableSize;
  if (RAND_bytes(iv, static_cast<int>(kIvSize)) != 1) return false;
  if (!Impl::run(impl_->enc, iv, in + start, kUsableSize - start, out + start, true)) return false;
  return impl_->hmac(out + start, kUsableSize - start + kIvSize, tag, tag_len, iv + kIvSize);
}

bool PageCodec::open(std::size_t start, const std::uint8_t* tag, std::size_t tag_len,
                     const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t expected[kHmacSize];
  // The MAC is recomputed and compared in constant time with the stored one; on a mismatch the
  // call returns before out is written.
  if (!impl_->hmac(in + start, kUsableSize - start + kIvSize, tag, tag_len, expected)) return false;
  if (CRYPTO_memcmp(expected, in + kUsableSize + kIvSize, kHmacSize) != 0) return false;
  // The reserved region is handed to SQLite as it is on disk; SQLite never reads it.
  std::memmove(out + kUsableSize, in + kUsableSize, kReserveBytes);
  // The IV is read from the reserved bytes of in, and the plaintext lands at the same offset start
  // in out.
  return Impl::run(impl_->dec, in + kUsableSize, in + start, kUsableSize - start, out + start, false);
}

bool PageCodec::encrypt_page(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t tag[4];
  put_le32(tag, pgno);
  // Page 1 keeps its first 16 bytes out of the cipher and the MAC; after sealing, those bytes
  // receive the salt in plaintext.
  const std::size_t start = pgno == 1 ? kSaltSize : 0;
  if (!seal(start, tag, sizeof tag, in, out)) return false;
  if (pgno == 1) std::memcpy(out, salt_.data(), kSaltSize);
  return true;
}

bool PageCodec::decrypt_page(std::uint32_t pgno, const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t tag[4];
  put_le32(tag, pgno);
  const std::size_t start = pgno == 1 ? kSaltSize : 0;
  if (!open(start, tag, sizeof tag, in, out)) return false;
  // The salt read from disk is replaced by SQLite's header, whose 15 characters plus NUL fill
  // exactly 16 bytes.
  if (pgno == 1) std::memcpy(out, kSqliteHeader, kSaltSize);
  return true;
}

// Journal image layout: [0, 4016) ciphertext, then the 12-byte nonce, the
// 16-byte tag, and zeros up to the end of the page.
bool PageCodec::encrypt_journal_image(std::uint64_t offset, const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t aad[8];
  // The offset becomes 8 little-endian bytes of associated data, so an image moved to another
  // journal offset fails its tag.
  put_le64(aad, offset);
  std::uint8_t* nonce = out + kUsableSize;
  std::uint8_t* tag = nonce + kGcmNonceSize;
  if (RAND_bytes(nonce, static_cast<int>(kGcmNonceSize)) != 1) return false;
  EVP_CIPHER_CTX* ctx = impl_->jenc;
  int n = 0, fin = 0;
  if (EVP_EncryptInit_ex2(ctx, nullptr, nullptr, nonce, nullptr) != 1 ||
      EVP_EncryptUpdate(ctx, nullptr, &n, aad, sizeof aad) != 1 ||
      EVP_EncryptUpdate(ctx, out, &n, in, static_cast<int>(kUsableSize)) != 1 ||
      EVP_EncryptFinal_ex(ctx, out + n, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), tag) != 1) {
    return false;
  }
  // The nonce fills 4016..4027 and the tag 4028..4043; the remaining 80 − 12 − 16 = 52 reserved
  // bytes are zeroed.
  std::memset(tag + kGcmTagSize, 0, kReserveBytes - kGcmNonceSize - kGcmTagSize);
  // GCM adds no padding, so success requires all 4016 ciphertext bytes.
  return static_cast<std::size_t>(n + fin) == kUsableSize;
}

bool PageCodec::decrypt_journal_image(std::uint64_t offset, const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t aad[8];
  put_le64(aad, offset);
  const std::uint8_t* nonce = in + kUsableSize;
  std::uint8_t tag[kGcmTagSize];
  // The tag is copied out of in, because the control call that sets it takes a non-const pointer.
  std::memcpy(tag, nonce + kGcmNonceSize, kGcmTagSize);
  EVP_CIPHER_CTX* ctx = impl_->jdec;
  int n = 0, fin = 0;
  // Decrypted into scratch: nothing reaches `out` before the tag is verified.
  if (EVP_DecryptInit_ex2(ctx, nullptr, nullptr, nonce, nullptr) != 1 ||
      EVP_DecryptUpdate(ctx, nullptr, &n, aad, sizeof aad) != 1 ||
      EVP_DecryptUpdate(ctx, impl_->scratch, &n, in, static_cast<int>(kUsableSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(ctx, impl_->scratch + n, &fin) != 1 || static_cast<std::size_t>(n + fin) != kUsableSize) {
    return false;
  }
  // The reserved bytes pass through as on disk, and only then is the verified plaintext copied
  // over the usable bytes.
  std::memmove(out + kUsableSize, in + kUsableSize, kReserveBytes);
  std::memcpy(out, impl_->scratch, kUsableSize);
  return true;
}

}  // namespace qs::vault
