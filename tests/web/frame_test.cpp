// The request pipeline through real HTTP: inactivity lock, migration check,
// guard, error handlers, session cookie, security checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_server.h"
#include "vault/schema.h"
#include "vault/store.h"
#include "web/context.h"
#include "web/session.h"

namespace qs::web {
namespace {

using test::TestClient;
using test::TestEnvironment;
using test::TestServer;

// Routes added for these tests only.
void test_routes(Router& router) {
  // Routes under /essai. Guarded ones redirect a locked session to login, and open ones answer
  // without a session.
  RouteGroup t(router, "essai", "/essai");
  // Calls connect_with_key twice and compares addresses to show that one request reuses one
  // connection. It also returns the count of seeded label types.
  t.guarded({"GET"}, "/base", "base", [](RequestContext& ctx) {
    auto& db = connect_with_key(ctx);
    auto& again = connect_with_key(ctx);
    return text_response(std::to_string(db.scalar("SELECT count(*) FROM label_types").as_int()) +
                         (&db == &again ? " même connexion" : " autre connexion"));
  });
  // Writes through the request's connection, then throws. The pipeline must answer 500 and leave
  // that insert uncommitted.
  t.guarded({"POST"}, "/echec", "echec", [](RequestContext& ctx) -> Response {
    auto& db = connect_with_key(ctx);
    db.execute("INSERT INTO etablissements(nom) VALUES ('jamais validé')");
    throw std::runtime_error("panne simulée");
  });
  // Echoes the parsed JSON body, so malformed bodies show how parse errors are answered.
  t.open({"POST"}, "/json", "json", [](RequestContext& ctx) {
    const auto body = ctx.request.json();
    return json_response({{"recu", body}});
  });
  // Echoes form parsing. form_list keeps repeated keys in order, arg reads the query string, and
  // each uploaded file becomes [filename, size].
  t.open({"POST"}, "/formulaire", "formulaire", [](RequestContext& ctx) {
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [name, f] : ctx.request.files) files[name] = {f.filename, f.content.size()};
    return json_response({{"nom", ctx.request.form_value("nom")},
                          {"plans", ctx.request.form_list("plans")},
                          {"q", ctx.request.arg("q").value_or("")},
                          {"fichiers", files}});
  });
  // Pattern ending in a slash, accepting GET and POST, for the trailing-slash redirect test.
  t.open({"GET", "POST"}, "/liste/", "liste", [](RequestContext&) { return text_response("liste"); });
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The vault exists before the server starts.
    test::make_test_vault("Coffre_essai");
    server_ = std::make_unique<TestServer>(test_routes);
    client_ = std::make_unique<TestClient>(*server_);
  }
  TestEnvironment env_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<TestClient> client_;
};

std::string location(const httplib::Result& res) { return res->get_header_value("Location"); }

// Runs twice from the same start. Exactly 3600 s after the last counted request the session
// survives; at 3601 s it locks.
TEST_F(FrameTest, InactivityLockAfterTheDelayButNotAtIt) {
  for (const double gap : {3600.0, 3601.0}) {
    // The clock is reset at each pass, so the second pass does not inherit the first pass's time.
    env_.set_time(1'767'000'000.0);
    client_->unlock("Coffre_essai", env_.time());
    ASSERT_EQ(client_->get("/eleves")->status, 200);  // the last counted request
    // The status endpoint keeps the cookie alive without counting as activity.
    env_.advance(1800);
    ASSERT_EQ(client_->get("/api/session/status")->status, 200);
    // The second status call lands 5 s before the gap ends, and neither call moves the
    // last-activity time.
    env_.advance(gap - 1800 - 5);
    ASSERT_EQ(client_->get("/api/session/status")->status, 200);
    env_.advance(5);
    auto res = client_->get("/eleves");
    if (gap == 3600.0) {
      EXPECT_EQ(res->status, 200) << "locked at exactly the delay";
    } else {
      ASSERT_EQ(res->status, 302);
      EXPECT_EQ(location(res), "/login");
      auto login = client_->get("/login");
      EXPECT_NE(login->body.find("Votre coffre a été verrouillé pour inactivité."), std::string::npos);
    }
  }
}

TEST_F(FrameTest, ApiRequestsAfterTheDelayGetJson401) {
  client_->unlock("Coffre_essai", env_.time());
  ASSERT_EQ(client_->get("/eleves")->status, 200);
  // 59 min 30 s after the last page, 0.5 min remains, which falls inside the warning window.
  env_.advance(59 * 60 + 30);
  auto warn = client_->get("/api/session/status");
  ASSERT_EQ(warn->status, 200);
  auto body = nlohmann::json::parse(warn->body);
  EXPECT_EQ(body["status"], "active");
  EXPECT_TRUE(body["should_warn"].get<bool>());
  EXPECT_NEAR(body["remaining_minutes"].get<double>(), 0.5, 1e-6);
  // 31 s more puts the last activity 60 min 1 s back, past the delay, so the status call itself
  // locks.
  env_.advance(31);
  auto locked = client_->get("/api/session/status");
  EXPECT_EQ(locked->status, 401);
  EXPECT_EQ(nlohmann::json::parse(locked->body), (nlohmann::json{{"status", "locked"}, {"reason", "timeout"}}));
  // The session is empty now: the guard answers the api group with a redirect.
  auto after = client_->post_json("/api/session/keepalive", "{}");
  EXPECT_EQ(after->status, 401);
  EXPECT_EQ(nlohmann::json::parse(after->body), (nlohmann::json{{"status", "locked"}}));
}

// After 50 minutes, keepalive (here with an empty body) brings the remaining time back to the full
// 60 and clears the warning.
TEST_F(FrameTest, KeepaliveResetsTheRemainingTime) {
  client_->unlock("Coffre_essai", env_.time());
  ASSERT_EQ(client_->get("/eleves")->status, 200);
  env_.advance(50 * 60);
  EXPECT_EQ(nlohmann::json::parse(client_->post_json("/api/session/keepalive", "")->body)["status"], "refreshed");
  auto status = nlohmann::json::parse(client_->get("/api/session/status")->body);
  EXPECT_NEAR(status["remaining_minutes"].get<double>(), 60.0, 1e-6);
  EXPECT_FALSE(status["should_warn"].get<bool>());
}

TEST_F(FrameTest, StaticFilesNeverCountAsActivityNorLock) {
  client_->unlock("Coffre_essai", env_.time());
  ASSERT_EQ(client_->get("/eleves")->status, 200);
  // Cookie snapshot, to show that the static response leaves it untouched.
  const auto cookie = client_->cookie();
  env_.advance(30 * 60);
  auto css = client_->get("/static/css/app.css");
  ASSERT_EQ(css->status, 200);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_FALSE(css->has_header("Set-Cookie"));
  EXPECT_EQ(client_->cookie(), cookie);
  auto status = nlohmann::json::parse(client_->get("/api/session/status")->body);
  EXPECT_NEAR(status["remaining_minutes"].get<double>(), 30.0, 1e-6);  // not moved by the static file
  // Ten hours idle, far past the delay, and static files are still served without locking.
  env_.advance(10 * 3600);
  EXPECT_EQ(client_->get("/static/js/session.js")->status, 200);  // never locks
}

// Plain and percent-encoded "..", a directory path and a missing file all answer 404 and never
// serve a file outside the static folder.
TEST_F(FrameTest, StaticFilesStayInsideTheirFolder) {
  for (const char* path : {"/static/../templates/layout.html", "/static/%2e%2e/templates/layout.html",
                           "/static/css/../../VERSION", "/static/", "/static/nope.css"}) {
    EXPECT_EQ(client_->get(path)->status, 404) << path;
  }
}

// After 40 idle minutes, an unknown path still counts as activity: the remaining time goes back to
// 60.
TEST_F(FrameTest, UnknownPathsRefreshActivityAndAnswer404) {
  client_->unlock("Coffre_essai", env_.time());
  ASSERT_EQ(client_->get("/eleves")->status, 200);
  env_.advance(40 * 60);
  auto res = client_->get("/nulle-part");
  EXPECT_EQ(res->status, 404);
  EXPECT_NE(res->body.find("Page introuvable"), std::string::npos);
  auto status = nlohmann::json::parse(client_->get("/api/session/status")->body);
  EXPECT_NEAR(status["remaining_minutes"].get<double>(), 60.0, 1e-6);
}

// 308, unlike 301 or 302, keeps the method, so the POST is redirected as a POST. The query string
// is carried over. A wrong method gets 405 with an Allow header listing the accepted methods.
TEST_F(FrameTest, TrailingSlashRedirectKeepsTheMethodAnd405ListsAllowed) {
  client_->unlock("Coffre_essai", env_.time());
  auto get = client_->get("/essai/liste?x=1");
  EXPECT_EQ(get->status, 308);
  EXPECT_EQ(location(get), "/essai/liste/?x=1");
  auto post = client_->post_form("/essai/liste", {});
  EXPECT_EQ(post->status, 308);
  auto wrong = client_->request("DELETE", "/essai/json");
  EXPECT_EQ(wrong->status, 405);
  EXPECT_EQ(wrong->get_header_value("Allow"), "POST, OPTIONS");
}

TEST_F(FrameTest, GuardSendsLockedSessionsToLogin) {
  auto res = client_->get("/essai/base");
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(location(res), "/login");
  client_->unlock("Coffre_essai", env_.time());
  auto ok = client_->get("/essai/base");
  ASSERT_EQ(ok->status, 200);
  // Four label types seeded, read through a single connection.
  EXPECT_EQ(ok->body, "4 même connexion");
}

TEST_F(FrameTest, VaultThatTheRuntimeKeyCannotOpenSendsToLogin) {
  // Replaces the runtime key with one that does not open the test vault. The unlock below then
  // puts the session in a state the guard cannot honour.
  vault::set_runtime_key("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  client_->unlock("Coffre_essai", env_.time());
  auto res = client_->get("/essai/base");
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(location(res), "/login");
  // After the failure there is either no cookie or one whose text lacks "unlocked".
  EXPECT_FALSE(client_->cookie() && client_->cookie()->find("unlocked") != std::string::npos);
  auto login = client_->get("/login");
  EXPECT_NE(login->body.find("Votre session a expiré. Veuillez déverrouiller à nouveau."), std::string::npos);
  EXPECT_EQ(client_->get("/essai/base")->status, 302);  // the session was emptied
}

TEST_F(FrameTest, FailedHandlerAnswers500AndCommitsNothing) {
  client_->unlock("Coffre_essai", env_.time());
  auto res = client_->post_form("/essai/echec", {});
  EXPECT_EQ(res->status, 500);
  EXPECT_NE(res->body.find("Une erreur est survenue"), std::string::npos);
  // The connection was closed: nothing committed, and the database is not left locked.
  vault::Database db = vault::open_vault_database(vault::db_path("Coffre_essai"), test::kVaultKey);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM etablissements").as_int(), 0);
  // A write and commit succeed right after the failed request.
  db.execute("INSERT INTO etablissements(nom) VALUES ('écriture possible')");
  EXPECT_NO_THROW(db.commit());
}

TEST_F(FrameTest, FirstUnlockedRequestMigratesAnOldVault) {
  // A vault left at version 0, as a new vault is before its first page.
  vault::ensure_vault_dir("Ancien");
  {
    // init_schema alone leaves the database at version 0, so all twelve migrations are pending.
    vault::Database db = vault::open_vault_database(vault::db_path("Ancien"), test::kVaultKey, vault::OpenMode::Create);
    vault::init_schema(db);
  }
  client_->unlock("Ancien", env_.time());
  testing::internal::CaptureStdout();
  ASSERT_EQ(client_->get("/eleves")->status, 200);
  const std::string log = testing::internal::GetCapturedStdout();
  // The migration log reports the count, 0 to 12, but never the vault's folder name.
  EXPECT_NE(log.find("[Migrations] 12 migration(s) à appliquer..."), std::string::npos) << log;
  EXPECT_EQ(log.find("Ancien"), std::string::npos) << "the folder name must not be logged";
  vault::Database db = vault::open_vault_database(vault::db_path("Ancien"), test::kVaultKey);
  EXPECT_EQ(db.scalar("PRAGMA user_version").as_int(), 12);
  // The session remembers the check: the next page does not run it again.
  testing::internal::CaptureStdout();
  client_->get("/eleves");
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("[Migrations]"), std::string::npos);
}

TEST_F(FrameTest, TamperedCookieIsAnEmptySession) {
  client_->unlock("Coffre_essai", env_.time());
  std::string cookie = *client_->cookie();
  // Changes one character, about a third of the way in. A character already equal to 'A' becomes
  // 'B', so the cookie always changes: for a 90-character cookie, index 30.
  cookie[cookie.size() / 3] = cookie[cookie.size() / 3] == 'A' ? 'B' : 'A';
  client_->set_cookie(cookie);
  EXPECT_EQ(client_->get("/eleves")->status, 302);
}

TEST_F(FrameTest, CookieIsHttpOnlyLaxAndPersistentWithTheDelay) {
  client_->unlock("Coffre_essai", env_.time());
  auto res = client_->get("/eleves");
  const std::string c = res->get_header_value("Set-Cookie");
  EXPECT_NE(c.find("HttpOnly"), std::string::npos);
  EXPECT_NE(c.find("SameSite=Lax"), std::string::npos);
  // Max-Age matches the 3600 s inactivity delay, so the cookie lasts as long as an idle session
  // may.
  EXPECT_NE(c.find("Max-Age=3600"), std::string::npos);
}

TEST_F(FrameTest, SecurityHeadersOnEveryPage) {
  for (const char* path : {"/login", "/nulle-part", "/static/css/app.css"}) {
    auto res = client_->get(path);
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "same-origin") << path;
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  }
  // no-store is checked on the login page only.
  EXPECT_EQ(client_->get("/login")->get_header_value("Cache-Control"), "no-store");
}

TEST_F(FrameTest, ForeignHostsAndCrossOriginWritesAreRefused) {
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  // The server's own origin, used below as a same-origin Referer.
  const std::string origin = server_->origin();
  // Besides the server's origin, localhost on the same port is accepted. A foreign or "null"
  // Origin is refused, and so is a foreign Host name, even one carrying the server's port.
  const Case cases[] = {
      {"same origin", {}, 200},
      {"localhost origin", {{"Origin", "http://localhost:" + std::to_string(server_->port())}}, 200},
      {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
      {"null origin", {{"Origin", "null"}}, 403},
      {"foreign host", {{"Host", "evil.example"}}, 403},
      {"rebinding host", {{"Host", "attaquant.example:" + std::to_string(server_->port())}}, 403},
  };
  for (const auto& c : cases) {
    auto res = client_->post_json("/essai/json", "{}", c.headers);
    EXPECT_EQ(res->status, c.status) << c.what;
  }
  // No Origin: a same-origin Referer is enough, nothing at all is not.
  auto with_referer = client_->request("POST", "/essai/json", "{}", "application/json",
                                       {{"Origin", ""}, {"Referer", origin + "/eleves"}});
  EXPECT_EQ(with_referer->status, 200);
  // A bare client sends neither Origin nor Referer, so the write has nothing to prove its origin
  // and is refused.
  httplib::Client bare("127.0.0.1", server_->port());
  auto none = bare.Post("/essai/json", {{"Host", "127.0.0.1:" + std::to_string(server_->port())}}, "{}",
                        "application/json");
  EXPECT_EQ(none->status, 403);
  // A foreign Host is refused even on a GET, where no origin check applies.
  EXPECT_EQ(client_->get("/login", {{"Host", "evil.example"}})->status, 403);
}

// Malformed JSON gives 400, not 500. Non-ASCII text survives both JSON and form round trips, "&"
// inside a value is decoded, and a multipart file reports its name and size.
TEST_F(FrameTest, BodiesAreParsedAndMalformedJsonIs400) {
  auto bad = client_->post_json("/essai/json", "{pas du json");
  EXPECT_EQ(bad->status, 400);
  auto good = client_->post_json("/essai/json", R"({"a": [1, "é"]})");
  EXPECT_EQ(nlohmann::json::parse(good->body)["recu"]["a"][1], "é");
  auto form = client_->post_form("/essai/formulaire?q=cherche", {{"nom", "Noël & Zoé"}, {"plans", "PAP"}, {"plans", "PPS"}});
  auto f = nlohmann::json::parse(form->body);
  EXPECT_EQ(f["nom"], "Noël & Zoé");
  EXPECT_EQ(f["plans"], (nlohmann::json{"PAP", "PPS"}));
  EXPECT_EQ(f["q"], "cherche");
  auto multi = client_->post_multipart("/essai/formulaire", {{"nom", "Léa", "", ""},
                                                              {"archive", std::string(1000, 'x'), "a.quill", "application/octet-stream"}});
  auto m = nlohmann::json::parse(multi->body);
  EXPECT_EQ(m["nom"], "Léa");
  EXPECT_EQ(m["fichiers"]["archive"], (nlohmann::json{"a.quill", 1000}));
}

TEST(FrameRestart, RandomSecretRejectsTheOldCookie) {
  // The environment is built without a configured session secret, so secrets are drawn at random.
  TestEnvironment env(false);
  test::make_test_vault("Coffre_essai");
  // Without a configured secret every start draws a new one.
  const std::string a = session_secret_from_environment();
  const std::string b = session_secret_from_environment();
  // A drawn secret is 64 characters long, and two draws differ.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  // A session signed at an earlier start is an empty session now.
  TestServer server;
  TestClient client(server);
  // The cookie is signed with a, drawn before this server started. The server signs with its own
  // draw, so it must read the cookie as an empty session.
  client.set_cookie(SessionCodec(a).encode(Session({{"vault_dir", "Coffre_essai"}, {"unlocked", true}}), env.time()));
  auto res = client.get("/eleves");
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/login");
}

}  // namespace
}  // namespace qs::web
