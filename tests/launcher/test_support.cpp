/*
 * Implements the launcher tests' POSIX helpers: loopback ports picked by the kernel, a listening
 * socket that never accepts, a cpp-httplib server on its own thread, and child processes spawned
 * into their own process group with output sent to a file. free_port and SilentPort share one
 * binding routine. ChildProcess caches the exit status, so wait_for_exit and the destructor reap
 * the child once and then stop touching its pid. The file, polling and PATH helpers are plain
 * standard-library code.
 */
#include "launcher/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qs::test {

namespace {

// A loopback TCP socket bound to a port chosen by the system.
int bound_loopback_socket(int& port) {
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads the choice back.
  // On any failure the descriptor is closed before throwing, so it does not leak.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind() failed");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

// The old value is copied into previous_ before setenv runs, because the pointer getenv returns
// may be overwritten by a later setenv. A variable that was set but empty comes back empty, not
// unset.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// The socket is closed at once, so the port is free only at that moment; another process may take
// it before the caller binds.
int free_port() {
  int port = 0;
  ::close(bound_loopback_socket(port));
  return port;
}

// A backlog of 16 with accept never called: clients connect, then wait with no reply until their
// own timeout.
SilentPort::SilentPort() {
  fd_ = bound_loopback_socket(port_);
  if (::listen(fd_, 16) != 0) {
    ::close(fd_);
    throw std::runtime_error("listen() failed");
  }
}

SilentPort::~SilentPort() { ::close(fd_); }

// setup runs before binding, so every route exists before the first request can arrive.
TestHttpServer::TestHttpServer(const std::function<void(httplib::Server&)>& setup) {
  setup(server_);
  // Like most servers, and unlike the library's default, the port is not
  // shared with a second process (no SO_REUSEPORT).
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A negative port means binding failed; after success port_ is valid as soon as the constructor
  // returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("bind_to_any_port failed");
  // The thread captures `this`, which is one reason copying is deleted.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is lost on a server not yet running.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop ends listen_after_bind on the thread, and the join waits for it.
TestHttpServer::~TestHttpServer() {
  server_.stop();
  thread_.join();
}

// The char pointers point into the caller's strings, which outlive the posix_spawn call. envp
// replaces the whole environment, so the child sees only `env`.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::filesystem::path& output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads /dev/null, stdout truncates `output`, and stderr is a duplicate of stdout, so both
  // streams interleave in one file.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of 0 makes the child the leader of a new group whose id is its own pid; the
  // destructor's kill(-pid_) relies on this.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  // posix_spawn does not search PATH, so argv[0] must be a path; on failure it returns an error
  // number rather than setting errno.
  const int rc = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
  // A child already reaped is left alone, since its pid may since have been reused.
  if (status_) return;
  // The whole group: helpers the program started (the web engine's) end too.
  ::kill(-pid_, SIGTERM);
  if (!wait_for_exit(std::chrono::seconds(5))) ::kill(-pid_, SIGKILL);
  ::kill(-pid_, SIGKILL);
  wait_for_exit(std::chrono::seconds(5));
}

// Only the leader receives the signal; helpers in its group do not.
void ChildProcess::send(int signal) { ::kill(pid_, signal); }

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    // WNOHANG polling every 20ms until the deadline.
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // A signal death maps to 128 plus its number, for example 143 for SIGTERM (15). The result
      // is cached because a second waitpid on a reaped pid would fail.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// For a missing file the stream fails, inserting its buffer sets failbit on `content`, and the
// result stays empty.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is checked before the deadline, so even a zero timeout calls it once; false
  // comes only from a failed check at or after the deadline.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string path_variable() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

// Empty PATH entries are skipped, and the first executable match in PATH order wins.
std::filesystem::path find_program(const std::string& name) {
  std::istringstream dirs(path_variable());
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const auto candidate = std::filesystem::path(dir) / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace qs::test
