/*
 * Polls a server until it answers. wait_until_ready drives any probe with counted attempts and
 * pauses, http_probe supplies a probe that sends one GET, and wait_for_server combines the two and
 * uses base_url for its log line.
 */
#include "launcher/readiness.h"

#include <httplib.h>

#include <iostream>
#include <thread>
#include <utility>

namespace qs::launcher {

ReadinessOutcome wait_until_ready(const ReadinessProbe& probe, const ReadinessTimings& timings) {
  ReadinessOutcome outcome;
  // With attempts at zero or below, the loop never runs and the outcome is not ready, with 0
  // attempts.
  while (outcome.attempts < timings.attempts) {
    ++outcome.attempts;
    if (probe(timings.timeout)) {
      outcome.ready = true;
      return outcome;
    }
    // The pause also follows the last failed attempt, so a complete failure waits one extra pause
    // before returning.
    std::this_thread::sleep_for(timings.pause);
  }
  return outcome;
}

ReadinessProbe http_probe(std::string host, int port) {
  return [host = std::move(host), port](std::chrono::milliseconds timeout) {
    try {
      httplib::Client client(host, port);
      client.set_connection_timeout(timeout);
      client.set_read_timeout(timeout);
      client.set_write_timeout(timeout);
      client.set_follow_location(false);
      return static_cast<bool>(client.Get("/"));
    } catch (const std::exception&) {
      return false;
    }
  };
}

std::string base_url(const std::string& host, int port) {
  return "http://" + host + ":" + std::to_string(port) + "/";
}

bool wait_for_server(const std::string& host, int port, const ReadinessTimings& timings) {
  const auto outcome = wait_until_ready(http_probe(host, port), timings);
  if (outcome.ready) {
    std::cout << "Serveur prêt : " << base_url(host, port) << std::endl;
  } else {
    std::cout << "Le serveur ne répond pas sur " << base_url(host, port) << " après " << outcome.attempts
              << " tentatives." << std::endl;
  }
  return outcome.ready;
}

}  // namespace qs::launcher
