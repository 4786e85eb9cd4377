// The session carried by a signed cookie, and its flashed messages.
//
// The cookie holds the session's JSON content and the time it was issued,
// authenticated with HMAC-SHA-256 under the signing secret: it is readable by
// the client, but any change, or an age beyond the cookie lifetime, makes it an
// empty session.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::web {

struct Flash {
  std::string category;  // "success", "error" or "warning"
  std::string message;
};

class Session {
 public:
  Session() : data_(nlohmann::json::object()) {}
  explicit Session(nlohmann::json data) : data_(std::move(data)) {}

  bool contains(const std::string& key) const { return data_.contains(key); }
  const nlohmann::json* get(const std::string& key) const;
  // The value as a boolean in the manner of a truth test: absent, null, false,
  // 0 and "" are false.
  bool truthy(const std::string& key) const;
  std::optional<std::string> get_string(const std::string& key) const;
  std::optional<double> get_number(const std::string& key) const;
  void set(const std::string& key, nlohmann::json value);
  void erase(const std::string& key);
  // Removes every key, pending flashed messages included.
  void clear();
  bool empty() const { return data_.empty(); }

  bool permanent() const { return truthy("_permanent"); }
  void set_permanent(bool on);

  void flash(const std::string& category, const std::string& message);
  // Removes and returns the pending flashed messages.
  std::vector<Flash> take_flashes();

  bool modified() const { return modified_; }
  const nlohmann::json& data() const { return data_; }

 private:
  nlohmann::json data_;
  bool modified_ = false;
};

// Signs and checks session cookies. Thread-safe (immutable after construction).
class SessionCodec {
 public:
  explicit SessionCodec(std::string secret) : secret_(std::move(secret)) {}

  std::string encode(const Session& session, double now) const;
  // An empty session for a missing, malformed, tampered or too old cookie.
  Session decode(std::string_view cookie, double now, double max_age_seconds) const;

 private:
  std::string sign(std::string_view payload) const;
  std::string secret_;
};

// The session-signing secret: QUILLSTONE_SECRET_KEY when set and not empty,
// else 32 random bytes as 64 hexadecimal characters.
std::string session_secret_from_environment();

}  // namespace qs::web
