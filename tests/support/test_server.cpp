/*
 * Builds the fixtures for HTTP tests. An environment points the data, home and resource lookups
 * into a temporary folder, sets or clears the signing secret, and pins the program's clock. A
 * helper creates and migrates a keyed vault, a server runs the application on a loopback port in
 * its own thread, and a client stamps each request with Host, Origin and the session cookie. Every
 * request method passes its response through remember, so a session cookie that the server sets or
 * clears carries over into the next call.
 */
#include "support/test_server.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/clock.h"
#include "vault/migrations/migrator.h"
#include "vault/schema.h"
#include "vault/store.h"
#include "web/session.h"

namespace qs::test {

TestEnvironment::TestEnvironment(bool fixed_secret) {
  std::filesystem::create_directories(dir_.path() / "data");
  std::filesystem::create_directories(dir_.path() / "home");
  // Environment variables are process-wide, so each TestEnvironment overwrites the values rather
  // than stacking them; the vault folder is then set and created under the same temporary root.
  setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
  setenv("HOME", (dir_.path() / "home").c_str(), 1);
  setenv("QUILLSTONE_RESOURCES", QS_SOURCE_APP_DIR, 1);
  if (fixed_secret) {
    setenv("QUILLSTONE_SECRET_KEY", kTestSecret, 1);
  } else {
    unsetenv("QUILLSTONE_SECRET_KEY");
  }
  unsetenv("SENTRY_DSN");
  vault::set_vaults_dir(data_dir());
  vault::ensure_vaults_dir();
  vault::clear_runtime_key();
  // Installs the clock at the default now_, so each environment starts at the same instant.
  set_time(now_);
}

TestEnvironment::~TestEnvironment() {
  platform::set_clock_for_testing({});
  vault::clear_runtime_key();
}

void TestEnvironment::set_time(double seconds) {
  now_ = seconds;
  // The installed function reads now_ through this on every call, so later set_time or advance
  // calls move the clock. The object must therefore outlive every clock read, and the destructor
  // resets the clock.
  platform::set_clock_for_testing([this] { return now_; });
}

void make_test_vault(const std::string& name, const std::string& key_hex) {
  vault::ensure_vault_dir(name);
  vault::Database db = vault::open_vault_database(vault::db_path(name), key_hex, vault::OpenMode::Create);
  vault::init_schema(db);
  // Creates the schema before the migrations run on it; the same key then becomes the runtime key.
  vault::run_migrations(db, false);
  vault::set_runtime_key(key_hex);
}

TestServer::TestServer(const std::function<void(web::Router&)>& extra_routes) : app_(web::create_app()) {
  // Extra routes go in before binding, because the listening thread starts right afterwards.
  if (extra_routes) extra_routes(app_->router());
  // Binds to any free loopback port, and a result of zero or below means no port was bound.
  port_ = app_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("no port");
  // The listener runs on its own thread; the destructor stops the app and then joins the thread.
  thread_ = std::thread([this] { app_->listen_after_bind(); });
}

TestServer::~TestServer() {
  app_->stop();
  if (thread_.joinable()) thread_.join();
}

TestClient::TestClient(const TestServer& server)
    : client_(std::make_unique<httplib::Client>("127.0.0.1", server.port())),
      origin_(server.origin()),
      host_("127.0.0.1:" + std::to_string(server.port())) {
  client_->set_keep_alive(true);
  client_->set_tcp_nodelay(true);
  client_->set_read_timeout(30, 0);
}

// Host is always sent, Origin only for unsafe methods, and Cookie only while a session is stored.
// An extra header replaces a default of the same name, so an extra Origin overrides origin_.
httplib::Headers TestClient::headers(const httplib::Headers& extra, bool unsafe) const {
  httplib::Headers h = {{"Host", host_}};
  if (unsafe) h.emplace("Origin", origin_);
  if (cookie_) h.emplace("Cookie", "session=" + *cookie_);
  for (const auto& [k, v] : extra) {
    h.erase(k);
    h.emplace(k, v);
  }
  return h;
}

// Scans every Set-Cookie header, and the last session cookie wins: an empty value or Max-Age=0
// forgets it, and any other value replaces it. Other cookies are skipped, and a failed request
// changes nothing.
void TestClient::remember(const httplib::Result& res) {
  if (!res) return;
  for (std::size_t i = 0; i < res->get_header_value_count("Set-Cookie"); ++i) {
    const std::string c = res->get_header_value("Set-Cookie", i);
    if (c.rfind("session=", 0) != 0) continue;
    // Skips the 8 characters of "session=" and stops at the first ';', so "session=abc; Path=/"
    // gives "abc".
    const std::string value = c.substr(8, c.find(';') - 8);
    if (value.empty() || c.find("Max-Age=0") != std::string::npos) {
      cookie_.reset();
    } else {
      cookie_ = value;
    }
  }
}

httplib::Result TestClient::get(const std::string& path, const httplib::Headers& extra) {
  auto res = client_->Get(path, headers(extra, false));
  remember(res);
  return res;
}

httplib::Result TestClient::post_form(const std::string& path, const httplib::Params& form,
                                      const httplib::Headers& extra) {
  auto res = client_->Post(path, headers(extra, true), form);
  remember(res);
  return res;
}

httplib::Result TestClient::post_json(const std::string& path, const std::string& json, const httplib::Headers& extra) {
  auto res = client_->Post(path, headers(extra, true), json, "application/json");
  remember(res);
  return res;
}

httplib::Result TestClient::post_multipart(const std::string& path, const httplib::MultipartFormDataItems& items) {
  auto res = client_->Post(path, headers({}, true), items);
  remember(res);
  return res;
}

httplib::Result TestClient::request(const std::string& method, const std::string& path, const std::string& body,
                                    const std::string& content_type, const httplib::Headers& extra) {
  httplib::Request req;
  req.method = method;
  req.path = path;
  // Only GET and HEAD count as safe, so every other method, PUT and DELETE included, carries the
  // Origin header.
  req.headers = headers(extra, method != "GET" && method != "HEAD");
  req.body = body;
  if (!content_type.empty()) req.set_header("Content-Type", content_type);
  auto res = client_->send(req);
  remember(res);
  return res;
}

// Signs the session locally with the test secret instead of logging in. The server can only accept
// it when the environment was made with the fixed secret.
void TestClient::set_session(const std::string& json, double issued_at) {
  web::SessionCodec codec(kTestSecret);
  cookie_ = codec.encode(web::Session(nlohmann::json::parse(json)), issued_at);
}

bool TestClient::unlock(const std::string& vault_dir, double issued_at) {
  // Stores a session marked unlocked for the given vault folder; nothing reaches the server until
  // the next request.
  set_session(nlohmann::json({{"vault_dir", vault_dir}, {"unlocked", true}}).dump(), issued_at);
  return true;
}

}  // namespace qs::test
