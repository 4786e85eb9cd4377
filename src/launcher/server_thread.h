// The server thread: the web application, created and served on a background
// thread of its own while the main thread waits for it and then runs the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "web/app.h"

namespace qs::launcher {

// The application could not serve: its listen() refused (port taken, ...).
class ServerStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using AppFactory = std::function<std::unique_ptr<web::Application>()>;

// Starts, at construction, a thread that creates the application with
// `factory` and serves it on host:port until stop(). When creating or serving
// fails, the failure is appended to the crash log (crash_log.h), one line is
// logged, and the thread ends; nothing is thrown to the caller.
//
// The process may end while the thread still serves (the window's close ends
// the process at once); the destructor is for orderly ends: it stops and joins.
// All member functions are thread-safe.
class ServerThread {
 public:
  ServerThread(std::string host, int port, AppFactory factory = &web::create_app);
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Asks the server to stop and waits until the thread has ended. A stop asked
  // before the application serves keeps it from serving. Idempotent.
  void stop();

  // Waits at most `timeout` for the thread to end. Returns whether it ended.
  bool wait_for_end(std::chrono::milliseconds timeout);

  // True once the thread has ended because creating or serving failed.
  bool failed() const;

 private:
  void run();
  // Serves `app` until it stops, unless a stop came first. Throws
  // ServerStartError when listen() fails.
  void serve(web::Application& app);
  void finish(bool failed);

  const std::string host_;
  const int port_;
  const AppFactory factory_;

  mutable std::mutex mutex_;
  std::condition_variable ended_cv_;
  web::Application* app_ = nullptr;  // while serving; guarded by mutex_
  bool stop_requested_ = false;
  bool ended_ = false;
  bool failed_ = false;

  std::thread thread_;  // last: starts once every member above is ready
};

}  // namespace qs::launcher
