/*
 * Runs the web application on its own thread and lets other threads stop it or wait for it through
 * state guarded by one mutex. The thread creates the application, publishes it in app_ for stop()
 * while listen() runs, and marks ended_ through finish(), which wakes stop() and wait_for_end().
 * Failures become a crash-log entry and failed_ rather than exceptions.
 */
#include "launcher/server_thread.h"

#include <iostream>
#include <utility>
#include <vector>

#include "launcher/crash_log.h"

namespace qs::launcher {

ServerThread::ServerThread(std::string host, int port, AppFactory factory)
    : host_(std::move(host)), port_(port), factory_(std::move(factory)), thread_([this] { run(); }) {}

ServerThread::~ServerThread() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void ServerThread::run() {
  const std::string address = host_ + ":" + std::to_string(port_);
  // calls names the step in progress for the crash report; its last entry is replaced as the
  // thread moves from creating the application to serving it.
  std::vector<std::string> calls{"qs::launcher::ServerThread::run (" + address + ")"};
  try {
    calls.push_back("qs::web::create_app");
    const std::unique_ptr<web::Application> app = factory_();
    calls.back() = "qs::web::Application::listen (" + address + ")";
    serve(*app);
    finish(false);
  } catch (...) {
    const ErrorReport report = describe_exception(std::current_exception(), calls);
    std::cout << "Le serveur n'a pas pu démarrer : " << report.message << std::endl;
    append_crash_entry(report);
    finish(true);
  }
}

void ServerThread::serve(web::Application& app) {
  {
    std::lock_guard lock(mutex_);
    // A stop asked before this point is honoured by returning without listening; run() then ends
    // normally, so failed() stays false.
    if (stop_requested_) return;
    app_ = &app;
  }
  // stop() must never reach the application once listen() is over, however
  // it ends.
  struct Unpublish {
    ServerThread& self;
    ~Unpublish() {
      std::lock_guard lock(self.mutex_);
      self.app_ = nullptr;
    }
  } unpublish{*this};
  std::string error;
  if (!app.listen(host_, port_, error)) {
    throw ServerStartError(error.empty() ? "impossible de servir sur " + host_ + ":" + std::to_string(port_)
                                         : error);
  }
}

void ServerThread::finish(bool failed) {
  std::lock_guard lock(mutex_);
  failed_ = failed;
  ended_ = true;
  ended_cv_.notify_all();
}

void ServerThread::stop() {
  std::unique_lock lock(mutex_);
  stop_requested_ = true;
  // A stop() that reaches the application between the check in run() and the
  // moment listen() really serves may be lost, so it is repeated until the
  // thread ends.
  while (!ended_) {
    // finish() notifies ended_cv_, so the wait ends as soon as the thread does rather than after
    // the full 100 ms.
    if (app_ != nullptr) app_->stop();
    ended_cv_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

bool ServerThread::wait_for_end(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return ended_cv_.wait_for(lock, timeout, [this] { return ended_; });
}

bool ServerThread::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

}  // namespace qs::launcher
