/*
 * Checks the crash log: a server start that throws appends one entry to crash.log and keeps
 * earlier text, while stopping a server before or during serving writes nothing. Entries are a
 * dated header line, the exception's readable type name, its message and a call chain, outermost
 * first. The fixture points APPDATA, HOME and XDG_DATA_HOME at a temporary folder, so the log is
 * written to <folder>/Quillstone/crash.log. A final case covers the folder used when APPDATA is
 * unset.
 */
#include "launcher/crash_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>

#include "launcher/readiness.h"
#include "launcher/server_thread.h"
#include "launcher/test_support.h"
#include "support/temp_dir.h"

namespace qs::launcher {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using qs::test::ScopedEnv;
using qs::test::TempDir;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one character after each match start, so overlapping occurrences are
  // counted too.
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// A start whose application cannot be created, as when its resources are missing.
void failed_start(const std::string& message) {
  // The factory always throws, so the server fails before it listens; the test waits up to 10 s
  // for it to end.
  ServerThread server("127.0.0.1", qs::test::free_port(),
                      [message]() -> std::unique_ptr<web::Application> { throw std::runtime_error(message); });
  ASSERT_TRUE(server.wait_for_end(10s));
  EXPECT_TRUE(server.failed());
}

// The crash log goes to APPDATA/Quillstone, here a temporary folder; the data
// folder the application may create goes there too.
class CrashLogTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv appdata_{"APPDATA", dir_.path().string()};
  ScopedEnv home_{"HOME", dir_.path().string()};
  ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
  std::filesystem::path log_ = dir_.path() / "Quillstone" / "crash.log";
};

TEST_F(CrashLogTest, TwoFailedStartsAppendTwoEntriesInOrderKeepingOlderOnes) {
  std::filesystem::create_directories(log_.parent_path());
  { std::ofstream(log_) << "entrée plus ancienne\n"; }

  failed_start("premier échec");
  failed_start("second échec");

  const std::string log = qs::test::read_file(log_);
  EXPECT_EQ(log.rfind("entrée plus ancienne\n", 0), 0u);
  const std::regex header(R"(\n--- Crash le \d{4}-\d\d-\d\d \d\d:\d\d:\d\d ---\nKind: std::runtime_error\n)");
  // Each failure must add exactly one header with a date-time and a Kind line: two in all.
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), header), std::sregex_iterator()), 2);
  const auto first = log.find("Message: premier échec\n");
  const auto second = log.find("Message: second échec\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // Each entry's call chain names the application factory once.
  EXPECT_EQ(count_of(log, "  qs::web::create_app\n"), 2u);
}

TEST_F(CrashLogTest, FailedListenOfTheRealServerIsRecorded) {
  // The port is held open, so the real application's listen call fails.
  const qs::test::SilentPort taken;
  {
    ServerThread server("127.0.0.1", taken.port());
    ASSERT_TRUE(server.wait_for_end(30s));
    EXPECT_TRUE(server.failed());
  }
  const std::string log = qs::test::read_file(log_);
  EXPECT_EQ(count_of(log, "\n--- Crash le "), 1u);
  EXPECT_THAT(log, HasSubstr("Kind: qs::launcher::ServerStartError\n"));
  // The call chain line for the failed listen names the address and port it tried.
  EXPECT_THAT(log, HasSubstr("  qs::web::Application::listen (127.0.0.1:" + std::to_string(taken.port()) + ")\n"));
}

TEST_F(CrashLogTest, ServerStoppedBeforeOrWhileServingEndsWithoutEntry) {
  // Both ways of stopping, before readiness and after it, must end cleanly.
  for (const bool wait_until_serving : {false, true}) {
    const int port = qs::test::free_port();
    ServerThread server("127.0.0.1", port);
    if (wait_until_serving) {
      ASSERT_TRUE(wait_until_ready(http_probe("127.0.0.1", port), {40, 500ms, 50ms}).ready);
    }
    server.stop();
    // After stop() the server must already have ended, so waiting 0 ms is enough.
    EXPECT_TRUE(server.wait_for_end(0ms));
    EXPECT_FALSE(server.failed());
  }
  // With no failure the log file is not even created.
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST(CrashLog, EntryIsTheHeaderLineThenTheReport) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 1 is February and is printed as 02.
  when.tm_mon = 1;
  when.tm_mday = 10;
  when.tm_hour = 14;
  when.tm_min = 3;
  when.tm_sec = 9;
  const ErrorReport report{"std::runtime_error", "port occupé", {"serveur", "écoute"}};
  EXPECT_EQ(format_crash_entry(report, when),
            "\n--- Crash le 2026-02-10 14:03:09 ---\n"
            "Kind: std::runtime_error\n"
            "Message: port occupé\n"
            "Call chain (outermost first):\n"
            "  serveur\n"
            "  écoute\n");
}

TEST(CrashLog, KindIsTheReadableTypeName) {
  struct Case {
    std::exception_ptr error;
    std::string kind;
    std::string message;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::runtime_error("a")), "std::runtime_error", "a"},
      {std::make_exception_ptr(ServerStartError("b")), "qs::launcher::ServerStartError", "b"},
      {std::make_exception_ptr(std::out_of_range("c")), "std::out_of_range", "c"},
      {std::make_exception_ptr(42), "unknown exception", ""},
  };
  for (const auto& c : cases) {
    const ErrorReport report = describe_exception(c.error, {"appel"});
    EXPECT_EQ(report.kind, c.kind);
    EXPECT_EQ(report.message, c.message);
    // The call chain passed in is kept as is.
    EXPECT_EQ(report.call_chain, std::vector<std::string>{"appel"});
  }
}

#ifndef __APPLE__
TEST(CrashLog, FolderIsUnderTheCurrentDirectoryWhenAppdataIsUnset) {
  const TempDir dir;
  // APPDATA is unset, so the folder must fall back to the current directory.
  const ScopedEnv appdata("APPDATA", std::nullopt);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const bool appended = append_crash_entry({"kind", "message", {}});
  const auto folder = crash_log_dir();
  // The working directory is restored before any check, so a failing expectation never leaves it
  // changed.
  std::filesystem::current_path(previous);

  EXPECT_TRUE(appended);
  EXPECT_EQ(folder, dir.path() / "Quillstone");
  EXPECT_THAT(qs::test::read_file(dir.path() / "Quillstone" / "crash.log"), HasSubstr("\nMessage: message\n"));
}
#endif

}  // namespace
}  // namespace qs::launcher
