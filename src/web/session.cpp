/*
 * Keeps a session as a JSON object with a modified flag, and turns it into a signed cookie and
 * back again. encode serialises the object, base64url-encodes it, appends the issue time in whole
 * seconds and signs that payload with HMAC-SHA-256 under the secret. decode checks the signature
 * first, then the age, then decodes and parses, and any failure gives an empty Session. Changes
 * made through the mutators set modified_; a new or decoded Session starts with it unset.
 */
#include "web/session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>

#include "vault/kdf.h"

namespace qs::web {

namespace {

// The base64url alphabet, with '-' and '_' for 62 and 63. It has no '.', which decode relies on to
// split the cookie.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Unpadded encoding: each 3 bytes give 4 characters, a final single byte gives 2 and a final pair
// gives 3, so a 32-byte MAC becomes 43 characters.
std::string b64url_encode(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i + 2 < in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
    i += 3;
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> b64url_decode(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // A length of 4n+1 cannot come from the encoder, because one leftover character holds only 6
  // bits.
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : in) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    // Bits shifted past the top of buffer are lost, but only the low 8 bits of each emitted byte
    // are read, so the buffer never needs resetting. Fewer than 8 leftover bits at the end are
    // dropped.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace

const nlohmann::json* Session::get(const std::string& key) const {
  auto it = data_.find(key);
  return it == data_.end() ? nullptr : &*it;
}

bool Session::truthy(const std::string& key) const {
  const auto* v = get(key);
  if (!v || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  // Numbers compare as double, so 0, 0.0 and -0 are all false.
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return !v->get<std::string>().empty();
  // Arrays and objects are true when they have elements.
  return !v->empty();
}

std::optional<std::string> Session::get_string(const std::string& key) const {
  const auto* v = get(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<double> Session::get_number(const std::string& key) const {
  const auto* v = get(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

void Session::set(const std::string& key, nlohmann::json value) {
  data_[key] = std::move(value);
  modified_ = true;
}

void Session::erase(const std::string& key) {
  if (data_.erase(key) > 0) modified_ = true;
}

void Session::clear() {
  if (!data_.empty()) modified_ = true;
  data_ = nlohmann::json::object();
}

void Session::set_permanent(bool on) {
  // Returning early keeps an unchanged setting from marking the session modified.
  if (on == permanent()) return;
  if (on) {
    set("_permanent", true);
  } else {
    erase("_permanent");
  }
}

void Session::flash(const std::string& category, const std::string& message) {
  auto& list = data_["_flashes"];
  // A "_flashes" value of any other type is replaced, so that push_back always works on an array.
  if (!list.is_array()) list = nlohmann::json::array();
  // Each message is stored as a two-element [category, message] array.
  list.push_back(nlohmann::json::array({category, message}));
  modified_ = true;
}

std::vector<Flash> Session::take_flashes() {
  std::vector<Flash> out;
  auto it = data_.find("_flashes");
  if (it == data_.end()) return out;
  if (it->is_array()) {
    for (const auto& item : *it) {
      // Entries not shaped as two strings are dropped silently, yet the key is still erased below.
      if (item.is_array() && item.size() == 2 && item[0].is_string() && item[1].is_string()) {
        out.push_back({item[0].get<std::string>(), item[1].get<std::string>()});
      }
    }
  }
  data_.erase(it);
  modified_ = true;
  return out;
}

std::string SessionCodec::sign(std::string_view payload) const {
  unsigned char mac[32];
  unsigned int len = 0;
  // SHA-256 gives 32 bytes, which fills mac; len receives the length actually written.
  HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
       reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), mac, &len);
  return b64url_encode(std::string_view(reinterpret_cast<const char*>(mac), len));
}

std::string SessionCodec::encode(const Session& session, double now) const {
  // The issue time is truncated to whole seconds: now = 12.9 is stored as 12.
  const std::string payload = b64url_encode(session.data().dump()) + "." + std::to_string(static_cast<long long>(now));
  return payload + "." + sign(payload);
}

Session SessionCodec::decode(std::string_view cookie, double now, double max_age_seconds) const {
  // The last dot marks off the signature, whose alphabet has no dot; the payload's own dot is
  // found later.
  const auto last_dot = cookie.rfind('.');
  if (last_dot == std::string_view::npos) return Session();
  const std::string_view payload = cookie.substr(0, last_dot);
  const std::string expected = sign(payload);
  const std::string_view given = cookie.substr(last_dot + 1);
  // The length check comes first because CRYPTO_memcmp compares a fixed number of bytes, in
  // constant time.
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    return Session();
  }
  const auto dot = payload.rfind('.');
  if (dot == std::string_view::npos) return Session();
  const std::string issued_text(payload.substr(dot + 1));
  char* end = nullptr;
  const long long issued = std::strtoll(issued_text.c_str(), &end, 10);
  // strtoll must read the whole issue-time text; empty text or trailing characters reject the
  // cookie.
  if (end == issued_text.c_str() || *end != '\0') return Session();
  // Age is counted from the issue time: with max_age 3600, a cookie issued at 1000 is still
  // accepted at now = 4600 and refused at 4600.01.
  if (now - static_cast<double>(issued) > max_age_seconds) return Session();
  auto json_text = b64url_decode(payload.substr(0, dot));
  if (!json_text) return Session();
  try {
    auto data = nlohmann::json::parse(*json_text);
    // Only an object is accepted, because the Session methods treat data_ as a map of keys.
    if (!data.is_object()) return Session();
    return Session(std::move(data));
  } catch (const nlohmann::json::exception&) {
    return Session();
  }
}

std::string session_secret_from_environment() {
  // An empty variable counts as unset.
  if (const char* env = std::getenv("QUILLSTONE_SECRET_KEY"); env && *env) return env;
  std::uint8_t bytes[32];
  // The fallback is new on each call, so cookies signed under one process's secret fail
  // verification under another's.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("source aléatoire indisponible");
  std::string hex = vault::to_hex(bytes);
  // Only the raw bytes are wiped; the returned hex form still carries the same secret.
  OPENSSL_cleanse(bytes, sizeof bytes);
  return hex;
}

}  // namespace qs::web
