// Error monitoring against a local capture server standing in for the
// ingestion endpoint.
#include "web/monitoring.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>
#include <vector>


namespace qs::web {
namespace {

// A loopback HTTP server on a free port that stores every POSTed envelope, so the test can read
// exactly what the client sent.
struct Capture {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // received is filled by the server's handler thread and read by the test after flush, so both
  // sides take this mutex.
  std::mutex mutex;
  std::vector<httplib::Request> received;

  Capture() {
    // The address from dsn() ends in project 42, so the client posts to /api/42/envelope/, which
    // this pattern accepts; any other path is not recorded.
    server.Post(R"(/api/(\d+)/envelope/)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      received.push_back(req);
      res.status = 200;
    });
    // Binding before the thread starts fixes the port, so dsn() is valid as soon as the
    // constructor returns and nothing waits on listen.
    port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), hence its own thread.
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~Capture() {
    // stop() must come before join(), otherwise join would wait on a listen loop that never ends.
    server.stop();
    thread.join();
  }
  // The user part of the address is the public key; the test checks it reaches the X-Sentry-Auth
  // header but never stdout.
  std::string dsn() const { return "http://cle-publique@127.0.0.1:" + std::to_string(port) + "/42"; }
};

// The items of an envelope: header line, then item header and payload lines.
std::vector<nlohmann::json> envelope_lines(const std::string& body) {
  std::vector<nlohmann::json> lines;
  std::size_t pos = 0;
  // Splits on '\n' and parses each non-empty line as JSON, so a trailing newline or blank line
  // adds nothing; a line that is not JSON makes parse throw and fails the test.
  while (pos < body.size()) {
    auto end = body.find('\n', pos);
    if (end == std::string::npos) end = body.size();
    if (end > pos) lines.push_back(nlohmann::json::parse(body.substr(pos, end - pos)));
    // When no newline remains, end equals the size, so pos goes past the end and the loop stops.
    pos = end + 1;
  }
  return lines;
}

// The capture server is built first so its port is known before start() receives the address, and
// it is destroyed last so it outlives the monitoring instance.
TEST(Monitoring, ReportsHandlerFailuresAndTracesRequestsWithoutPersonalData) {
  Capture capture;
  Monitoring monitoring;
  // Output is captured from before start() because start() prints its status lines.
  testing::internal::CaptureStdout();
  monitoring.start(RunMode::Packaged, capture.dsn(), "1.2.3");
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(monitoring.active());
  EXPECT_NE(log.find("Sentry initialisé avec succès"), std::string::npos);
  EXPECT_NE(log.find("[SENTRY] Monitoring activé - v1.2.3"), std::string::npos);
  // The key and the port must both be absent, which shows that no part of the address appears in
  // the log.
  EXPECT_EQ(log.find("cle-publique"), std::string::npos) << "the address must never be logged";
  EXPECT_EQ(log.find(std::to_string(capture.port)), std::string::npos);

  monitoring.capture_exception(std::runtime_error("panne"), "eleves.eleve_detail", "GET");
  monitoring.record_request("eleves.eleve_detail", "GET", 500, 100.0, 100.25);
  // The checks below rely on flush having delivered both envelopes before the lock is taken.
  monitoring.flush(10);

  std::lock_guard lock(capture.mutex);
  // Two envelopes, in this order: the error event, then the request's transaction.
  ASSERT_EQ(capture.received.size(), 2u);
  const auto& first = capture.received[0];
  EXPECT_NE(first.get_header_value("X-Sentry-Auth").find("sentry_key=cle-publique"), std::string::npos);
  const auto event = envelope_lines(first.body);
  // An envelope header, an item header, and the event payload.
  ASSERT_EQ(event.size(), 3u);
  EXPECT_EQ(event[1]["type"], "event");
  EXPECT_EQ(event[2]["environment"], "production");
  EXPECT_EQ(event[2]["release"], "1.2.3");
  EXPECT_EQ(event[2]["exception"]["values"][0]["value"], "panne");
  EXPECT_EQ(event[2]["transaction"], "eleves.eleve_detail");
  // No request or user block, so the URL, headers and client identity stay out of the event.
  EXPECT_FALSE(event[2].contains("request"));
  EXPECT_FALSE(event[2].contains("user"));
  const auto trace = envelope_lines(capture.received[1].body);
  EXPECT_EQ(trace[1]["type"], "transaction");
  // The 500 passed to record_request becomes the trace status internal_error; the start timestamp
  // is the 100.0 given, not the send time.
  EXPECT_EQ(trace[2]["contexts"]["trace"]["status"], "internal_error");
  EXPECT_DOUBLE_EQ(trace[2]["start_timestamp"].get<double>(), 100.0);
}

TEST(Monitoring, StartsOnlyWhenPackagedWithAValidAddress) {
  struct Case {
    RunMode mode;
    std::string dsn;
    bool active;
    std::string log;
  };
  // Development mode disables monitoring whatever the address; the invalid addresses contain
  // "secret" so the check below can prove they are never echoed, even in error messages.
  const Case cases[] = {
      {RunMode::Development, "http://k@127.0.0.1:9/1", false, "Mode dev: Sentry désactivé"},
      {RunMode::Packaged, "", false, "  DSN absent, Sentry non initialisé"},
      {RunMode::Packaged, "pas-une-adresse-secrete", false, "Erreur init Sentry: "},
      {RunMode::Packaged, "http://sans-projet-secret@hote", false, "Erreur init Sentry: "},
  };
  for (const auto& c : cases) {
    Monitoring monitoring;
    testing::internal::CaptureStdout();
    monitoring.start(c.mode, c.dsn, "1.0");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(monitoring.active(), c.active) << c.dsn;
    // For the init errors only the prefix is checked; the rest of the message is free as long as
    // it leaves out the address.
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << "address leaked: " << log;
  }
}

}  // namespace
}  // namespace qs::web
