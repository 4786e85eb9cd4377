// An in-process application served on an ephemeral loopback port, a client
// that keeps the session cookie, and a vault to unlock, for HTTP tests.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "web/app.h"
#include "web/router.h"

namespace qs::test {

inline constexpr const char* kTestSecret = "secret-de-test-0123456789abcdef";
inline constexpr const char* kVaultKey = "5f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Sets the environment of a test process: data folder, home, resources and a
// fixed signing secret. Call once per test before creating a server.
class TestEnvironment {
 public:
  explicit TestEnvironment(bool fixed_secret = true);
  ~TestEnvironment();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_dir() const { return dir_.path() / "data" / "Quillstone"; }
  std::filesystem::path home() const { return dir_.path() / "home"; }

  // Moves the program's clock (seconds since the epoch).
  void set_time(double seconds);
  double time() const { return now_; }
  void advance(double seconds) { set_time(now_ + seconds); }

 private:
  TempDir dir_;
  double now_ = 1'767'000'000.0;
};

// Creates a vault folder with an initialised, migrated database under the test
// key, and sets the runtime key.
void make_test_vault(const std::string& name, const std::string& key_hex = kVaultKey);

class TestServer {
 public:
  // `extra_routes` may add routes before the server starts.
  explicit TestServer(const std::function<void(web::Router&)>& extra_routes = {});
  ~TestServer();
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::unique_ptr<web::Application> app_;
  std::thread thread_;
  int port_ = -1;
};

// A client that behaves like the window: keeps the session cookie, sends the
// application's Host and, on unsafe methods, its Origin.
class TestClient {
 public:
  explicit TestClient(const TestServer& server);

  httplib::Result get(const std::string& path, const httplib::Headers& extra = {});
  httplib::Result post_form(const std::string& path, const httplib::Params& form, const httplib::Headers& extra = {});
  httplib::Result post_json(const std::string& path, const std::string& json, const httplib::Headers& extra = {});
  httplib::Result post_multipart(const std::string& path, const httplib::MultipartFormDataItems& items);
  httplib::Result request(const std::string& method, const std::string& path, const std::string& body = "",
                          const std::string& content_type = "", const httplib::Headers& extra = {});

  // Sets the session cookie to a session signed with the test secret.
  void set_session(const std::string& json, double issued_at);
  void set_cookie(const std::string& value) { cookie_ = value; }
  const std::optional<std::string>& cookie() const { return cookie_; }
  bool unlock(const std::string& vault_dir, double issued_at);

 private:
  httplib::Headers headers(const httplib::Headers& extra, bool unsafe) const;
  void remember(const httplib::Result& res);

  std::unique_ptr<httplib::Client> client_;
  std::string origin_;
  std::string host_;
  std::optional<std::string> cookie_;
};

}  // namespace qs::test
