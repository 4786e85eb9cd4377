#include "launcher/serve.h"

#include <atomic>
#include <csignal>
#include <iostream>

#include "launcher/readiness.h"

namespace qs::launcher {

namespace {

// Written by the signal handler, read by the main thread's loop: a lock-free
// atomic is one of the few things a handler may touch.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int) { g_interrupted.store(true); }

}  // namespace

int serve_until_interrupted(ServerThread& server, const std::string& host, int port) {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  const ReadinessProbe answers = http_probe(host, port);
  bool advised = false;
  while (!g_interrupted.load()) {
    if (server.wait_for_end(std::chrono::milliseconds(100))) return server.failed() ? 1 : 0;
    if (!advised && answers(std::chrono::milliseconds(500))) {
      std::cout << "Ouvrez " << base_url(host, port) << " dans un navigateur (Ctrl+C pour arrêter)." << std::endl;
      advised = true;
    }
  }
  std::cout << "Arrêt du serveur." << std::endl;
  server.stop();
  return server.failed() ? 1 : 0;
}

}  // namespace qs::launcher
