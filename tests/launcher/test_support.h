// Helpers of the launcher's tests: environment variables set for one test,
// ports, small HTTP servers, and child processes. POSIX only, like the tests
// that drive the programs.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qs::test {

// Sets (or, with std::nullopt, unsets) an environment variable for the
// lifetime of the object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// A loopback port that nothing listens on at the time of the call.
int free_port();

// A loopback port held by a listening socket that never accepts: the system
// completes connections to it, but no byte ever comes back.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An HTTP server on a free loopback port, with the routes `setup` adds,
// serving on a thread of its own until destroyed.
class TestHttpServer {
 public:
  explicit TestHttpServer(const std::function<void(httplib::Server&)>& setup);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

// A program started in a process group of its own, standard output and error
// going to `output`. Killed with its group, if still running, on destruction.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& output);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends `signal` to the process (not its group).
  void send(int signal);
  // The exit code once the process has ended within `timeout` (128 + signal
  // number when a signal ended it); std::nullopt while it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The whole content of a file; empty when it does not exist.
std::string read_file(const std::filesystem::path& path);

// Calls `condition` every 50 ms until it holds or `timeout` has passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The value of PATH, or a usual default.
std::string path_variable();

// Finds an executable by name in PATH; empty when absent.
std::filesystem::path find_program(const std::string& name);

}  // namespace qs::test
