/*
 * Derives vault secrets from a password with PBKDF2-HMAC-SHA-512 and handles the byte and string
 * forms those secrets take. The vault key and the verification hash both come from one private
 * derivation, each call giving 32 bytes as 64 lowercase hex characters. Salts come from OpenSSL's
 * RAND_bytes. Hex decoding, constant-time comparison and SecretString's wiping on copy and
 * destruction keep secret values out of memory once they are no longer used.
 */
#include "vault/kdf.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "vault/page_codec.h"

namespace qs::vault {

namespace {

// Both public derivations end here, so they differ only by the salt and iteration count the caller
// passes; the 32-byte buffer is wiped once encoded, leaving only the hex copy.
std::string pbkdf2_hex(std::string_view password, std::span<const std::uint8_t> salt, int iterations) {
  if (iterations < 1) throw std::invalid_argument("nombre d'itérations invalide");
  std::array<std::uint8_t, 32> out{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha512(), static_cast<int>(out.size()),
                        out.data()) != 1) {
    throw std::runtime_error("dérivation de clé impossible");
  }
  std::string hex = to_hex(out);
  secure_wipe(out.data(), out.size());
  return hex;
}

}  // namespace

std::string derive_sqlcipher_key(std::string_view password, std::span<const std::uint8_t> salt, int iterations) {
  return pbkdf2_hex(password, salt, iterations);
}

std::string hash_for_verification(std::string_view password, std::span<const std::uint8_t> salt, int iterations) {
  return pbkdf2_hex(password, salt, iterations);
}

Salt new_salt() {
  Salt salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw std::runtime_error("source aléatoire indisponible");
  }
  return salt;
}

// Each byte gives its high nibble, then its low one: 0xa7 gives digits[10] 'a', then digits[7]
// '7', so "a7".
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
  return out;
}

// An empty text gives an empty vector; "0G" gives nullopt because nibble('G') is -1.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    // hex[i + 1] stays in range because odd lengths were rejected above.
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

bool secrets_equal(std::string_view a, std::string_view b) {
  // The size check fails fast, so only the contents are compared in constant time, not the
  // lengths.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

SecretString& SecretString::operator=(const SecretString& other) {
  if (this != &other) {
    // The old value is wiped before the copy replaces it; the self-assignment check keeps the
    // source from being wiped first.
    secure_wipe(value_.data(), value_.size());
    value_ = other.value_;
  }
  return *this;
}

SecretString::~SecretString() { secure_wipe(value_.data(), value_.size()); }

}  // namespace qs::vault
