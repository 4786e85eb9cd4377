#include "launcher/safe_writer.h"

#include <cstdio>
#include <initializer_list>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qs::launcher {

namespace {

#ifdef _WIN32

// A GUI program started without a console has no valid descriptor behind its
// C streams (_fileno gives a negative value).
void replace_if_missing(std::FILE* c_stream, std::initializer_list<std::ostream*> streams) {
  static SafeWriter sink;
  if (_fileno(c_stream) >= 0) return;
  for (std::ostream* stream : streams) stream->rdbuf(&sink);
  FILE* ignored = nullptr;
  freopen_s(&ignored, "NUL", "w", c_stream);
}

#else

void replace_if_missing(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd < 0) return;
  if (null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
}

#endif

}  // namespace

void replace_missing_standard_streams() {
#ifdef _WIN32
  replace_if_missing(stdout, {&std::cout});
  replace_if_missing(stderr, {&std::cerr, &std::clog});
#else
  replace_if_missing(STDOUT_FILENO);
  replace_if_missing(STDERR_FILENO);
#endif
}

}  // namespace qs::launcher
