// The readiness wait: after starting the server thread, the launcher asks the
// base address until some HTTP answer comes back, and only then opens the window.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qs::launcher {

// How long the wait may last. The defaults are the launcher's: 30 attempts,
// 1 s time-out for each, 0.5 s pause after each failed attempt.
struct ReadinessTimings {
  int attempts = 30;
  std::chrono::milliseconds timeout{1000};
  std::chrono::milliseconds pause{500};
};

// One attempt: true when an HTTP answer (any status) came back within
// `timeout`, false on refusal, time-out or any other error. Must not throw.
using ReadinessProbe = std::function<bool(std::chrono::milliseconds timeout)>;

struct ReadinessOutcome {
  bool ready = false;
  int attempts = 0;  // attempts made, the successful one included
};

// Calls `probe` up to `timings.attempts` times, sleeping `timings.pause` after
// each failed attempt, and stops at the first success. Logs nothing. Blocks the
// calling thread; thread-safe as far as `probe` is.
ReadinessOutcome wait_until_ready(const ReadinessProbe& probe, const ReadinessTimings& timings = {});

// A probe that sends GET / to http://host:port/ with its own HTTP client
// (no cookies or session shared with anyone). Any answer counts, redirects
// included (they are not followed). The time-out applies to connecting and to
// reading the answer.
ReadinessProbe http_probe(std::string host, int port);

// "http://host:port/", the base address shown in the window.
std::string base_url(const std::string& host, int port);

// The launcher's wait for its own server: wait_until_ready() with an
// http_probe() of host:port, logging one line on standard output when the server
// answers ("Serveur prêt ...") or when it could not be reached. Returns whether
// it answered.
bool wait_for_server(const std::string& host, int port, const ReadinessTimings& timings = {});

}  // namespace qs::launcher
