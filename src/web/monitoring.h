// Error monitoring: a small client that reports unhandled handler failures (and
// traces every request) to the ingestion endpoint of a monitoring address
// (SENTRY_DSN), in packaged mode only.
//
// The address is a secret of the installation: it is never logged, and no
// personal data (cookies, bodies, query strings, paths with ids) is sent; a
// request is named by its route name.
//
// Thread-safety: capture and record calls are safe from any thread; events are
// sent by one background thread from a bounded queue, so a request never waits
// for the network.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "web/environment.h"

namespace qs::web {

// The parts of a monitoring address scheme://key@host[:port][/path]/project.
struct MonitoringAddress {
  std::string scheme, public_key, host, path, project;
  int port = 0;
  // The envelope endpoint: scheme://host:port/path/api/project/envelope/
  std::string envelope_path() const;
};

// Throws std::invalid_argument (with a message that does not contain the
// address) when `dsn` is not a valid address.
MonitoringAddress parse_monitoring_address(const std::string& dsn);

class Monitoring {
 public:
  Monitoring() = default;
  ~Monitoring();
  Monitoring(const Monitoring&) = delete;
  Monitoring& operator=(const Monitoring&) = delete;

  // Starts the client as the run mode and the address allow, logging the
  // outcome; a failure to start is logged and leaves monitoring off.
  void start(RunMode mode, const std::string& dsn, const std::string& release);
  bool active() const { return address_.has_value(); }

  // Reports an unhandled failure of the handler of `route_name`.
  void capture_exception(const std::exception& error, const std::string& route_name, const std::string& method);
  // Traces one request (every request is traced).
  void record_request(const std::string& route_name, const std::string& method, int status, double start, double end);

  // Waits until the queue is empty or `seconds` have passed (tests, shutdown).
  void flush(double seconds);

 private:
  void enqueue(nlohmann::json header, nlohmann::json item);
  void run();
  nlohmann::json base_event() const;

  std::optional<MonitoringAddress> address_;
  std::string release_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  int in_flight_ = 0;
  std::thread sender_;
};

}  // namespace qs::web
