/*
 * Sends error reports and per-request timings to a Sentry-compatible service from one background
 * thread, so request threads only build events and queue them. start parses the address and starts
 * the sender; capture_exception and record_request build events that enqueue turns into envelopes
 * on a bounded queue; run posts them one at a time; flush waits for the queue to drain; the
 * destructor stops the thread. mutex_ and cv_ guard queue_, in_flight_ and stopping_, which the
 * request threads and the sender share.
 */
#include "web/monitoring.h"

#include <httplib.h>
#include <openssl/rand.h>

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "platform/clock.h"
#include "vault/kdf.h"

namespace qs::web {

namespace {

// Once 200 envelopes are waiting, new ones are dropped rather than queued.
constexpr std::size_t kMaxQueued = 200;
constexpr const char* kClientName = "quillstone.monitoring/1.0";

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> buf(bytes);
  // Gives twice as many hex characters as bytes: 16 bytes make a 32-character event id, 8 bytes a
  // 16-character span id.
  RAND_bytes(buf.data(), static_cast<int>(buf.size()));
  return vault::to_hex(buf);
}

std::string iso_utc(double seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

// With an empty path and project "42" this gives "/api/42/envelope/".
std::string MonitoringAddress::envelope_path() const { return path + "/api/" + project + "/envelope/"; }

MonitoringAddress parse_monitoring_address(const std::string& dsn) {
  MonitoringAddress a;
  const auto scheme_end = dsn.find("://");
  if (scheme_end == std::string::npos) throw std::invalid_argument("adresse de suivi invalide (schéma)");
  a.scheme = dsn.substr(0, scheme_end);
  if (a.scheme != "http" && a.scheme != "https") throw std::invalid_argument("adresse de suivi invalide (schéma)");
  std::string rest = dsn.substr(scheme_end + 3);
  const auto at = rest.find('@');
  if (at == std::string::npos || at == 0) throw std::invalid_argument("adresse de suivi invalide (clé)");
  a.public_key = rest.substr(0, rest.substr(0, at).find(':'));
  rest = rest.substr(at + 1);
  const auto slash = rest.find('/');
  if (slash == std::string::npos) throw std::invalid_argument("adresse de suivi invalide (projet)");
  std::string hostport = rest.substr(0, slash);
  std::string path = rest.substr(slash);
  const auto last = path.rfind('/');
  a.project = path.substr(last + 1);
  a.path = path.substr(0, last);
  if (a.project.empty() || hostport.empty()) throw std::invalid_argument("adresse de suivi invalide (projet)");
  const auto colon = hostport.rfind(':');
  if (colon != std::string::npos && hostport.find(']') == std::string::npos) {
    a.host = hostport.substr(0, colon);
    try {
      a.port = std::stoi(hostport.substr(colon + 1));
    } catch (const std::exception&) {
      throw std::invalid_argument("adresse de suivi invalide (port)");
    }
  } else {
    a.host = hostport;
    a.port = a.scheme == "https" ? 443 : 80;
  }
  return a;
}

Monitoring::~Monitoring() {
  {
    // stopping_ is set under the lock before notifying, so the sender cannot check it and then
    // miss the wake-up; envelopes still queued are abandoned.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (sender_.joinable()) sender_.join();
}

void Monitoring::start(RunMode mode, const std::string& dsn, const std::string& release) {
  // In development, or without an address, no sender thread starts.
  if (mode == RunMode::Development) {
    std::cout << "Mode dev: Sentry désactivé" << std::endl;
    return;
  }
  if (dsn.empty()) {
    std::cout << "  DSN absent, Sentry non initialisé" << std::endl;
    return;
  }
  std::cout << "  Adresse de suivi des erreurs présente" << std::endl;
  try {
    address_ = parse_monitoring_address(dsn);
    release_ = release;
    // address_ and release_ are set before the thread starts because run dereferences address_ at
    // once; a parse failure throws before the thread exists and leaves address_ empty.
    sender_ = std::thread([this] { run(); });
    std::cout << "Sentry initialisé avec succès" << std::endl;
    std::cout << "[SENTRY] Monitoring activé - v" << release << std::endl;
  } catch (const std::exception& e) {
    address_.reset();
    std::cout << "Erreur init Sentry: " << e.what() << std::endl;
  }
}

nlohmann::json Monitoring::base_event() const {
  return {{"event_id", random_hex(16)},
          {"platform", "native"},
          {"environment", "production"},
          {"release", release_},
          {"sdk", {{"name", "quillstone.monitoring"}, {"version", "1.0"}}}};
}

void Monitoring::capture_exception(const std::exception& error, const std::string& route_name,
                                   const std::string& method) {
  if (!active()) return;
  nlohmann::json event = base_event();
  event["timestamp"] = platform::now_seconds();
  event["level"] = "error";
  event["transaction"] = route_name;
  event["tags"] = {{"http.method", method}};
  event["exception"] = {{"values", nlohmann::json::array({{{"type", "std::exception"},
                                                          {"value", error.what()},
                                                          {"mechanism", {{"type", "http.handler"}, {"handled", false}}}}})}};
  nlohmann::json header = {{"event_id", event["event_id"]}, {"sent_at", iso_utc(platform::now_seconds())}};
  enqueue(std::move(header), {{"type", "event"}, {"payload", std::move(event)}});
}

void Monitoring::record_request(const std::string& route_name, const std::string& method, int status, double start,
                                double end) {
  if (!active()) return;
  nlohmann::json event = base_event();
  // A status of 500 or more marks the trace internal_error; a 404 is reported as ok.
  event["type"] = "transaction";
  event["transaction"] = route_name.empty() ? "inconnue" : route_name;
  event["start_timestamp"] = start;
  event["timestamp"] = end;
  event["tags"] = {{"http.method", method}, {"http.status_code", std::to_string(status)}};
  event["contexts"] = {{"trace",
                        {{"trace_id", random_hex(16)},
                         {"span_id", random_hex(8)},
                         {"op", "http.server"},
                         {"status", status >= 500 ? "internal_error" : "ok"}}}};
  event["spans"] = nlohmann::json::array();
  nlohmann::json header = {{"event_id", event["event_id"]}, {"sent_at", iso_utc(platform::now_seconds())}};
  enqueue(std::move(header), {{"type", "transaction"}, {"payload", std::move(event)}});
}

void Monitoring::enqueue(nlohmann::json header, nlohmann::json item) {
  // An envelope is three newline-ended JSON lines: the envelope header, an item header with the
  // type and the payload's byte length, then the payload. It is built before taking the lock so
  // serialization never holds mutex_.
  const std::string payload = item["payload"].dump();
  const nlohmann::json item_header = {{"type", item["type"]}, {"length", payload.size()}};
  std::string envelope = header.dump() + "\n" + item_header.dump() + "\n" + payload + "\n";
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kMaxQueued) return;  // never let monitoring hold memory or time
    queue_.push_back(std::move(envelope));
  }
  cv_.notify_one();
}

void Monitoring::run() {
  const MonitoringAddress a = *address_;
  std::unique_ptr<httplib::Client> client;
  const std::string base = a.scheme + "://" + a.host + ":" + std::to_string(a.port);
  client = std::make_unique<httplib::Client>(base);
  client->set_connection_timeout(5, 0);
  client->set_read_timeout(5, 0);
  client->set_write_timeout(5, 0);
  const httplib::Headers headers = {
      {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=" + std::string(kClientName) +
                            ", sentry_key=" + a.public_key},
  };
  for (;;) {
    std::string envelope;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // stopping_ is checked before the queue, so shutdown abandons waiting envelopes instead of
      // sending them.
      if (stopping_) return;
      envelope = std::move(queue_.front());
      queue_.pop_front();
      // Incremented under the same lock as the pop, so flush never sees an empty queue and zero in
      // flight while an envelope is still being posted.
      ++in_flight_;
    }
    auto res = client->Post(a.envelope_path(), headers, envelope, "application/x-sentry-envelope");
    // A failed post is logged and the envelope dropped, never retried.
    if (!res) std::cout << "[SENTRY] Envoi impossible : " << httplib::to_string(res.error()) << std::endl;
    {
      std::lock_guard lock(mutex_);
      --in_flight_;
    }
    // notify_all wakes any flush waiting on the drained condition as well as waits in run.
    cv_.notify_all();
  }
}

void Monitoring::flush(double seconds) {
  std::unique_lock lock(mutex_);
  // Returns when the queue is empty with nothing in flight, or silently once the given seconds
  // have passed.
  cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return queue_.empty() && in_flight_ == 0; });
}

}  // namespace qs::web
