// Password-based key derivations of a vault (PBKDF2-HMAC-SHA-512).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qs::vault {

inline constexpr int KDF_ITERATIONS = 256000;
inline constexpr int VERIFY_ITERATIONS = 200000;

using Salt = std::array<std::uint8_t, 16>;

// The vault key: PBKDF2-HMAC-SHA-512 of the password's UTF-8 bytes exactly as
// typed, 32 bytes, as 64 lowercase hexadecimal characters.
std::string derive_sqlcipher_key(std::string_view password, std::span<const std::uint8_t> salt,
                                 int iterations = KDF_ITERATIONS);

// The password verification hash: the same function with the verify salt.
std::string hash_for_verification(std::string_view password, std::span<const std::uint8_t> salt,
                                  int iterations = VERIFY_ITERATIONS);

// 16 bytes from the operating system's secure random source.
Salt new_salt();

std::string to_hex(std::span<const std::uint8_t> bytes);
// nullopt unless `hex` is an even number of hexadecimal digits.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex);

// Compares two secrets in constant time.
bool secrets_equal(std::string_view a, std::string_view b);

// A string wiped from memory when it is destroyed or replaced.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string value) : value_(std::move(value)) {}
  SecretString(const SecretString& other) : value_(other.value_) {}
  SecretString& operator=(const SecretString& other);
  ~SecretString();
  const std::string& str() const { return value_; }

 private:
  std::string value_;
};

}  // namespace qs::vault
