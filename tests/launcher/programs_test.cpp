// Both programs run as child processes: serving without a window until
// interrupted, failing to start, and the window on a virtual display (Xvfb),
// with the page-script bridge called by a page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <tuple>

#include "launcher/readiness.h"
#include "launcher/test_support.h"
#include "support/temp_dir.h"

namespace qs::launcher {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using qs::test::ChildProcess;
using qs::test::read_file;
using qs::test::TempDir;

// The web engine and the application start within a few seconds; the limits
// below only keep a broken start from hanging the suite.
constexpr auto kStartLimit = 60s;

bool answers(int port) { return http_probe("127.0.0.1", port)(500ms); }

std::size_t crash_entries(const std::filesystem::path& log) {
  const std::string text = read_file(log);
  std::size_t n = 0;
  for (auto pos = text.find("\n--- Crash le "); pos != std::string::npos; pos = text.find("\n--- Crash le ", pos + 1)) {
    ++n;
  }
  return n;
}

// A temporary home for one run of a program: its data folder, crash log and
// output all stay inside, so no real data is touched.
class ProgramTest : public ::testing::Test {
 protected:
  std::vector<std::string> environment(int port) const {
    return {"PATH=" + qs::test::path_variable(),
            "HOME=" + dir_.path().string(),
            "XDG_DATA_HOME=" + (dir_.path() / "data").string(),
            "APPDATA=" + dir_.path().string(),
            "QUILLSTONE_PORT=" + std::to_string(port)};
  }
  std::filesystem::path output() const { return dir_.path() / "output.log"; }
  std::filesystem::path crash_log() const { return dir_.path() / "Quillstone" / "crash.log"; }

  TempDir dir_;
};

struct ServeCase {
  const char* name;
  const char* program;
  int signal;
};

void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.name; }

class ServingProgram : public ProgramTest, public ::testing::WithParamInterface<ServeCase> {};

TEST_P(ServingProgram, ServesWithoutWindowUntilInterrupted) {
  const int port = qs::test::free_port();
  ChildProcess program({GetParam().program}, environment(port), output());
  const std::string advice = "Ouvrez http://127.0.0.1:" + std::to_string(port) + "/ dans un navigateur";
  ASSERT_TRUE(qs::test::eventually([&] { return read_file(output()).find(advice) != std::string::npos; },
                                   kStartLimit))
      << read_file(output());
  EXPECT_TRUE(answers(port));
  program.send(GetParam().signal);
  EXPECT_EQ(program.wait_for_exit(10s), 0) << read_file(output());
  EXPECT_FALSE(answers(port));
  EXPECT_FALSE(std::filesystem::exists(crash_log()));
}

const ServeCase kServeCases[] = {
    {"ServerOnTerminate", QS_SERVER_BIN, SIGTERM},
#ifndef __APPLE__  // macOS always has a display
    {"LauncherWithoutDisplayOnInterrupt", QS_QUILLSTONE_BIN, SIGINT},
#endif
};

INSTANTIATE_TEST_SUITE_P(Programs, ServingProgram, ::testing::ValuesIn(kServeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ProgramTest, ServerExitsWithFailureAndCrashEntryWhenThePortIsTaken) {
  const qs::test::SilentPort taken;
  ChildProcess program({QS_SERVER_BIN}, environment(taken.port()), output());
  EXPECT_EQ(program.wait_for_exit(kStartLimit), 1) << read_file(output());
  EXPECT_EQ(crash_entries(crash_log()), 1u);
  EXPECT_THAT(read_file(crash_log()), HasSubstr("Kind: qs::launcher::ServerStartError\n"));
}

// Two copies on one port would split the connections between two processes,
// each with its own key and sessions: the second copy must fail to bind.
TEST_F(ProgramTest, SecondCopyOnTheSamePortCannotServe) {
  const int port = qs::test::free_port();
  ChildProcess first({QS_SERVER_BIN}, environment(port), dir_.path() / "first.log");
  ASSERT_TRUE(qs::test::eventually([&] { return answers(port); }, kStartLimit)) << read_file(dir_.path() / "first.log");
  ChildProcess second({QS_SERVER_BIN}, environment(port), output());
  EXPECT_EQ(second.wait_for_exit(20s), 1) << read_file(output());
  EXPECT_EQ(crash_entries(crash_log()), 1u);
}

// A picture saved as binary PPM (P6, 8 bits per channel).
struct Picture {
  int width = 0;
  int height = 0;
  std::string pixels;  // RGB triples
};

Picture read_ppm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  Picture picture;
  in >> magic >> picture.width >> picture.height >> max;
  in.get();
  if (magic != "P6" || max != 255 || picture.width <= 0 || picture.height <= 0) return {};
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  in.read(picture.pixels.data(), static_cast<std::streamsize>(picture.pixels.size()));
  return in ? picture : Picture{};
}

std::size_t distinct_colours(const Picture& picture) {
  std::set<std::tuple<char, char, char>> colours;
  for (std::size_t i = 0; i + 2 < picture.pixels.size(); i += 3) {
    colours.emplace(picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2]);
  }
  return colours.size();
}

// Where GET / ends for a new session, following redirects: a path.
std::string landing_path(int port) {
  httplib::Client client("127.0.0.1", port);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  std::string path = "/";
  for (int hops = 0; hops < 5; ++hops) {
    const auto res = client.Get(path);
    if (!res || res->status < 300 || res->status >= 400 || !res->has_header("Location")) break;
    path = res->get_header_value("Location");
    if (path.rfind(origin, 0) == 0) path = path.substr(origin.size());
  }
  return path;
}

// A virtual X display of its own for each test (Xvfb -displayfd reports the
// number it found free). Skips the test when Xvfb is not installed.
class WindowTest : public ProgramTest {
 protected:
  void SetUp() override {
    const auto xvfb = qs::test::find_program("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb absent: scripts/install-deps installs it";
    const auto log = dir_.path() / "xvfb.log";
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{xvfb.string(), "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
        std::vector<std::string>{"PATH=" + qs::test::path_variable()}, log);
    ASSERT_TRUE(qs::test::eventually([&] { return !(display_ = display_number(read_file(log))).empty(); }, 20s))
        << read_file(log);
    const auto runtime = dir_.path() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  }

  // The first line made only of digits, as ":N".
  static std::string display_number(const std::string& log) {
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return ":" + line;
    }
    return {};
  }

  std::vector<std::string> window_environment(int port) const {
    auto env = environment(port);
    env.push_back("DISPLAY=" + display_);
    env.push_back("XDG_RUNTIME_DIR=" + (dir_.path() / "runtime").string());
    env.push_back("QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu");
    if (::geteuid() == 0) env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    return env;
  }

  std::string clipboard() const {
    const auto out = dir_.path() / "clipboard.txt";
    ChildProcess xclip({qs::test::find_program("xclip").string(), "-o", "-selection", "clipboard"},
                       {"DISPLAY=" + display_}, out);
    return xclip.wait_for_exit(10s) == 0 ? read_file(out) : "(xclip failed: " + read_file(out) + ")";
  }

  std::unique_ptr<ChildProcess> xvfb_;
  std::string display_;
};

TEST_F(WindowTest, ShowsTheApplicationsFirstPage) {
  const int port = qs::test::free_port();
  const auto picture = dir_.path() / "window.ppm";
  auto env = window_environment(port);
  env.push_back("QUILLSTONE_SCREENSHOT=" + picture.string());
  ChildProcess program({QS_QUILLSTONE_BIN}, env, output());

  ASSERT_TRUE(qs::test::eventually(
      [&] { return read_file(output()).find("Capture de la fenêtre enregistrée") != std::string::npos; },
      kStartLimit))
      << read_file(output());
  const std::string log = read_file(output());
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_THAT(log, HasSubstr("Serveur prêt : " + base));
  // The window followed the root path's redirects to the page a new session
  // lands on (login, or vault creation when no vault exists yet).
  const std::string first_page = landing_path(port);
  ASSERT_NE(first_page, "/");
  EXPECT_THAT(log, HasSubstr("page http://127.0.0.1:" + std::to_string(port) + first_page + " (titre « "));
  EXPECT_THAT(log, HasSubstr("chargement réussi"));

  const Picture shot = read_ppm(picture);
  EXPECT_EQ(shot.width, 1200);
  EXPECT_EQ(shot.height, 700);
  // A blank or failed view is one or two flat colours; a page with text has
  // dozens of shades from antialiasing.
  EXPECT_GT(distinct_colours(shot), 20u);
}

// Port already held by another server that answers HTTP (another copy of the
// program, or an unrelated program): this copy's server cannot bind and
// records it, but the readiness probe is answered, so the window opens on the
// other server's pages. Its page calls the bridge under a strict Content
// Security Policy, as the application's pages do.
TEST_F(WindowTest, OpensOnAnotherServerHoldingThePortAndItsPagesCanUseTheBridge) {
  const std::string text = "Texte copié : « élève » 3e B";
  std::mutex mutex;
  std::condition_variable reported;
  std::string result;
  qs::test::TestHttpServer other([&](httplib::Server& s) {
    s.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy", "default-src 'self'");
      res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>Autre serveur</title>"
                      "<script src=\"/page.js\"></script></head><body><h1>Autre serveur</h1></body></html>",
                      "text/html; charset=utf-8");
    });
    s.Get("/page.js", [&text](const httplib::Request&, httplib::Response& res) {
      // Both forms of the call: the promise, then the callback.
      res.set_content("const report = (value) => fetch('/result?value=' + encodeURIComponent(value));\n"
                      "const bridge = window.quillstoneBridge;\n"
                      "if (!bridge) report('absent');\n"
                      "else bridge.copy_to_clipboard('autre texte').then(\n"
                      "  (first) => bridge.copy_to_clipboard('" + text + "', (second) => report(first + ' ' + second)),\n"
                      "  (e) => report('error ' + e));\n",
                      "text/javascript; charset=utf-8");
    });
    s.Get("/result", [&](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        result = req.get_param_value("value");
      }
      reported.notify_all();
      res.status = 204;
    });
  });
  ChildProcess program({QS_QUILLSTONE_BIN}, window_environment(other.port()), output());

  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(reported.wait_for(lock, kStartLimit, [&] { return !result.empty(); })) << read_file(output());
    EXPECT_EQ(result, "true true");
  }
  EXPECT_EQ(clipboard(), text);
  EXPECT_EQ(crash_entries(crash_log()), 1u);
  EXPECT_THAT(read_file(crash_log()), HasSubstr("Kind: qs::launcher::ServerStartError\n"));
}

}  // namespace
}  // namespace qs::launcher
