/*
 * Checks process setup: the listening port read from an environment variable, display detection on
 * Linux, replacement of closed standard descriptors so that later files never take their numbers
 * and logging still works, and a stream buffer that discards all output while the stream stays
 * good.
 */
#include "launcher/process_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <stdexcept>

#include "launcher/safe_writer.h"
#include "launcher/test_support.h"

namespace qs::launcher {
namespace {

using qs::test::ScopedEnv;

TEST(ListeningPort, ComesFromQuillstonePortOrIs4444) {
  struct Case {
    std::optional<std::string> value;
    int port;  // 0: refused
  };
  // Only plain decimals from 1 to 65535 are accepted; an unset or empty value gives 4444. Zero,
  // values out of range, a sign, trailing letters and a leading blank all throw.
  const Case cases[] = {
      {std::nullopt, 4444}, {"", 4444},  {"4445", 4445}, {"65535", 65535}, {"1", 1},
      {"0", 0},             {"65536", 0}, {"-1", 0},      {"12ab", 0},      {" 80", 0},
  };
  for (const auto& c : cases) {
    const ScopedEnv port("QUILLSTONE_PORT", c.value);
    if (c.port == 0) {
      // Dereferencing is possible because every refused case has a value.
      EXPECT_THROW(listening_port(), std::invalid_argument) << *c.value;
    } else {
      EXPECT_EQ(listening_port(), c.port) << c.value.value_or("(unset)");
    }
  }
}

#if !defined(_WIN32) && !defined(__APPLE__)
TEST(HasDisplay, NeedsAnX11OrWaylandDisplay) {
  struct Case {
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false}, {"", "", false},        {":0", std::nullopt, true},
      {std::nullopt, "wayland-0", true},   {":1", "wayland-0", true},
  };
  for (const auto& c : cases) {
    const ScopedEnv display("DISPLAY", c.display);
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(has_display(), c.expected) << c.display.value_or("(unset)") << " " << c.wayland.value_or("(unset)");
  }
}

// A process started with descriptor `fd` closed (1, 2, or both with -1): after
// the replacement, a file it opens never takes over a standard descriptor, and
// logging still succeeds.
void run_without_standard_stream(int fd) {
  if (fd == -1) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
  } else {
    ::close(fd);
  }
  replace_missing_standard_streams();
  // open returns the lowest free descriptor, so a number above 2 shows that 1 and 2 were filled
  // again.
  const int opened = ::open("/dev/null", O_RDONLY);
  std::cout << "ligne de journal" << std::endl;
  std::cerr << "ligne d'erreur" << std::endl;
  const bool ok = opened > STDERR_FILENO && std::cout.good() && std::cerr.good();
  // _Exit skips destructors and exit handlers; the exit code carries the result to EXPECT_EXIT.
  std::_Exit(ok ? 0 : 1);
}

TEST(SafeWriterDeathTest, MissingStandardStreamsAreReplaced) {
  // The "threadsafe" style runs each death-test child by re-executing the test binary rather than
  // forking the running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO, -1}) {
    EXPECT_EXIT(run_without_standard_stream(fd), ::testing::ExitedWithCode(0), "") << "descripteur " << fd;
  }
}
#endif

TEST(SafeWriter, DiscardsEverythingWithoutError) {
  SafeWriter sink;
  std::ostream out(&sink);
  out << "une ligne" << 42 << std::endl;
  out.write("abc", 3);
  out.flush();
  // The writer accepts text, numbers, raw writes and flushes without setting any error state on
  // the stream.
  EXPECT_TRUE(out.good());
}

}  // namespace
}  // namespace qs::launcher
