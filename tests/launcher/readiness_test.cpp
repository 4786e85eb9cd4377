/*
 * Exercises wait_until_ready, both with http_probe against real loopback servers and with counting
 * lambdas. Any HTTP answer, whatever its status, makes the server ready on the first attempt. No
 * listener, a listener that never answers, or an answer slower than the per-attempt timeout each
 * counts as one failed attempt. The timings are given as attempts, then the timeout handed to each
 * attempt, with the last value kept at 1ms in every test.
 */
#include "launcher/readiness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "launcher/test_support.h"

namespace qs::launcher {
namespace {

using namespace std::chrono_literals;
using qs::test::SilentPort;
using qs::test::TestHttpServer;

// Short enough to keep the tests fast, long enough for a loopback answer.
const ReadinessTimings kQuick{4, 300ms, 1ms};

// A named way for the route to answer; the name becomes the test's suffix through the generator
// lambda in the instantiation and through PrintTo.
struct AnswerCase {
  const char* name;
  std::function<void(httplib::Response&)> answer;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ReadinessAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReadinessAnswer, ReadyAtTheFirstAnswerWhateverItsStatus) {
  const auto answer = GetParam().answer;
  TestHttpServer server([&](httplib::Server& s) {
    // The std::function is captured by value, so the route keeps its own copy of the case's
    // answer.
    s.Get("/", [answer](const httplib::Request&, httplib::Response& res) { answer(res); });
  });
  const auto outcome = wait_until_ready(http_probe("127.0.0.1", server.port()), kQuick);
  EXPECT_TRUE(outcome.ready);
  // One attempt for a 500, a 404 and a redirect alike shows that the probe ignores the status.
  EXPECT_EQ(outcome.attempts, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ReadinessAnswer,
    ::testing::Values(AnswerCase{"ServerError", [](httplib::Response& res) { res.status = 500; }},
                      AnswerCase{"RedirectToLogin", [](httplib::Response& res) { res.set_redirect("/login"); }},
                      AnswerCase{"NotFound", [](httplib::Response& res) { res.status = 404; }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// free_port closes its socket before returning, so connections are refused; the counting wrapper
// shows the probe is called exactly `attempts` times and never once more.
TEST(Readiness, GivesUpAfterItsAttemptsWhenNothingListens) {
  const ReadinessProbe http = http_probe("127.0.0.1", qs::test::free_port());
  int calls = 0;
  const auto outcome = wait_until_ready(
      [&](std::chrono::milliseconds timeout) {
        ++calls;
        return http(timeout);
      },
      kQuick);
  EXPECT_FALSE(outcome.ready);
  EXPECT_EQ(outcome.attempts, kQuick.attempts);
  EXPECT_EQ(calls, kQuick.attempts);
}

TEST(Readiness, ServerThatAcceptsButNeverAnswersFailsEachAttempt) {
  // The kernel completes the handshake into SilentPort's backlog but nothing ever replies, so each
  // attempt ends on its 200ms timeout rather than on a refused connection.
  const SilentPort silent;
  const auto outcome = wait_until_ready(http_probe("127.0.0.1", silent.port()), {2, 200ms, 1ms});
  EXPECT_FALSE(outcome.ready);
  EXPECT_EQ(outcome.attempts, 2);
}

TEST(Readiness, AnswerTooSlowForTheTimeOutIsAFailedAttempt) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> requests{0};
  {
    TestHttpServer server([&](httplib::Server& s) {
      s.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        // Only the first request blocks, for up to 5s; `requests` is atomic because handlers run
        // on the server's threads.
        if (++requests == 1) released.wait_for(5s);
        res.status = 200;
      });
    });
    // The first attempt times out while the handler holds its answer back;
    // the second is answered at once.
    const auto outcome = wait_until_ready(http_probe("127.0.0.1", server.port()), {3, 200ms, 1ms});
    // Releases the held first handler before the block ends, so the server's stop and join in its
    // destructor need not wait out the 5s.
    release.set_value();
    EXPECT_TRUE(outcome.ready);
    EXPECT_EQ(outcome.attempts, 2);
  }
}

// The probe succeeds on its third call: three recorded timeouts, all 123ms, show the configured
// value reaches each attempt unchanged and that no fourth call follows.
TEST(Readiness, StopsAtTheFirstSuccessAndPassesTheTimeOutToEachAttempt) {
  std::vector<std::chrono::milliseconds> seen;
  const auto outcome = wait_until_ready(
      [&](std::chrono::milliseconds timeout) {
        seen.push_back(timeout);
        return seen.size() == 3;
      },
      {5, 123ms, 1ms});
  EXPECT_TRUE(outcome.ready);
  EXPECT_EQ(outcome.attempts, 3);
  EXPECT_EQ(seen, (std::vector<std::chrono::milliseconds>(3, 123ms)));
}

}  // namespace
}  // namespace qs::launcher
