#include "web/app.h"

#include <httplib.h>

#include <cstdlib>
#include <iostream>

#include "platform/process.h"
#include "routes/routes.h"
#include "web/environment.h"
#include "web/frame.h"

namespace qs::web {

namespace {

// The window keeps up to six keep-alive connections and polls the session
// endpoint; every connection holds a worker while it is open, so the pool is
// sized well above that and idle connections are let go after a few seconds.
constexpr std::size_t kWorkers = 24;
constexpr time_t kKeepAliveSeconds = 5;
// Uploads (vault archives) are read into memory: keep them bounded.
constexpr std::size_t kMaxRequestBytes = 256u * 1024 * 1024;

std::map<std::string, std::string> parse_cookies(const httplib::Request& req) {
  std::map<std::string, std::string> cookies;
  const std::size_t count = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string header = req.get_header_value("Cookie", i);
    std::size_t pos = 0;
    while (pos < header.size()) {
      auto end = header.find(';', pos);
      if (end == std::string::npos) end = header.size();
      std::string pair = header.substr(pos, end - pos);
      const auto first = pair.find_first_not_of(' ');
      pair = first == std::string::npos ? "" : pair.substr(first);
      const auto eq = pair.find('=');
      if (eq != std::string::npos) cookies.emplace(pair.substr(0, eq), pair.substr(eq + 1));
      pos = end + 1;
    }
  }
  return cookies;
}

Request to_request(const httplib::Request& req) {
  Request r;
  r.method = req.method;
  r.path = req.path;
  const auto q = req.target.find('?');
  if (q != std::string::npos) r.query_string = req.target.substr(q + 1);
  r.query = parse_query(r.query_string);
  for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
  r.cookies = parse_cookies(req);
  r.body = req.body;
  const std::string type = req.get_header_value("Content-Type");
  if (type.rfind("application/x-www-form-urlencoded", 0) == 0) r.form = parse_query(req.body);
  for (const auto& [name, part] : req.files) {
    if (part.filename.empty() && part.content_type.empty()) {
      r.form.emplace(name, part.content);
    } else {
      r.files.emplace(name, UploadedFile{part.filename, part.content_type, part.content});
    }
  }
  return r;
}

void exclusive_socket_options(socket_t sock) {
#ifdef _WIN32
  BOOL yes = TRUE;
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

class ApplicationImpl final : public Application {
 public:
  ApplicationImpl() : frame_(session_secret_from_environment(), resource_dir()) {
    platform::keep_freed_memory_for_reuse();
    frame_.monitoring().start(run_mode(), std::getenv("SENTRY_DSN") ? std::getenv("SENTRY_DSN") : "", get_version());
    routes::register_static(frame_.router());
    routes::register_all(frame_.router());

    server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_.set_keep_alive_timeout(kKeepAliveSeconds);
    // Headers and body leave in separate writes: without this, Nagle's
    // algorithm holds the body until the client's delayed ACK, 40 ms later.
    server_.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which would let a second
    // copy of the program listen on the same port and share the connections.
    server_.set_socket_options(exclusive_socket_options);
    server_.set_payload_max_length(kMaxRequestBytes);
    server_.set_read_timeout(30, 0);
    server_.set_write_timeout(30, 0);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
    server_.Options(".*", handler);
  }

  bool listen(const std::string& host, int port, std::string& error) override {
    frame_.set_port(port);
    if (!server_.bind_to_port(host, port)) {
      error = "impossible d'écouter sur " + host + ":" + std::to_string(port) + " (adresse déjà utilisée ?)";
      return false;
    }
    if (!server_.listen_after_bind()) {
      error = "le serveur s'est arrêté sur une erreur";
      return false;
    }
    return true;
  }

  int bind_to_any_port(const std::string& host) override {
    const int port = server_.bind_to_any_port(host);
    if (port > 0) frame_.set_port(port);
    return port > 0 ? port : -1;
  }

  bool listen_after_bind() override { return server_.listen_after_bind(); }

  void stop() override { server_.stop(); }

  Router& router() override { return frame_.router(); }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    Request request = to_request(req);
    Response response = frame_.handle(request);
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.headers.emplace(name, value);
    res.set_content(response.body, response.content_type.c_str());
  }

  Frame frame_;
  httplib::Server server_;
};

}  // namespace

std::unique_ptr<Application> create_app() { return std::make_unique<ApplicationImpl>(); }

}  // namespace qs::web
