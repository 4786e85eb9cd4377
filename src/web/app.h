// The web application: routes, hooks, sessions and templates, served over HTTP
// on the loopback interface.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qs::web {

class Router;

// The application object returned by create_app(). Thread-safe: requests are
// served concurrently on the server's worker threads.
class Application {
 public:
  virtual ~Application() = default;

  // Binds `host`:`port` and serves until stop() is called. Returns false at once
  // when the address cannot be bound (for example a port already in use) or the
  // server fails; `error` then says why.
  virtual bool listen(const std::string& host, int port, std::string& error) = 0;

  // Binds `host` on a free port chosen by the system and returns it (tests).
  // Returns -1 on failure. Then call listen_after_bind() to serve.
  virtual int bind_to_any_port(const std::string& host) = 0;
  virtual bool listen_after_bind() = 0;

  // Stops serving: listen() returns. Safe from any thread.
  virtual void stop() = 0;

  // The route table, to add routes before serving (tests). Not thread-safe.
  virtual Router& router() = 0;
};

// Builds the application (error monitoring, secret, hooks, error handlers,
// filters, route groups). Throws std::runtime_error when it cannot be built
// (for example a missing resource folder).
std::unique_ptr<Application> create_app();

}  // namespace qs::web
