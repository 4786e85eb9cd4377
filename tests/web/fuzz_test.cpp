// A bounded random-request driver: thousands of malformed or unexpected
// requests against the server on loopback, built from the real route table.
// The server must never crash, never answer 500 where the request itself is
// at fault, and leave the vault intact.
#include <gtest/gtest.h>
#include <httplib.h>

#include <random>
#include <regex>

#include "support/test_server.h"
#include "vault/store.h"
#include "web/router.h"

namespace qs::web {
namespace {

using test::TestClient;
using test::TestEnvironment;
using test::TestServer;

class Fuzzer {
 public:
  explicit Fuzzer(std::uint32_t seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  bool chance(unsigned percent) { return rng_() % 100 < percent; }

  std::string junk(std::size_t max) {
    static const std::string alphabet =
        "abcXYZ019 _-.~/%&=?#\\'\"<>{}[]:;,@!$*+éàç\xff\xfe\x80\x01\t\r\n";
    std::string out;
    const std::size_t n = pick(max + 1);
    for (std::size_t i = 0; i < n; ++i) out += alphabet[pick(alphabet.size())];
    return out;
  }

  // A path from a route pattern, parameters replaced by plausible or hostile values.
  std::string path_for(const std::string& pattern) {
    static const std::regex param(R"(<[^>]+>)");
    std::string out;
    std::sregex_token_iterator it(pattern.begin(), pattern.end(), param, {-1, 0});
    for (; it != std::sregex_token_iterator(); ++it) {
      const std::string piece = *it;
      if (piece.empty() || piece[0] != '<') {
        out += piece;
        continue;
      }
      static const char* values[] = {"1", "0", "2", "999999", "-1", "abc", "1.5", "%2e%2e", "../..", "99999999999999999999"};
      out += values[pick(std::size(values))];
    }
    if (chance(10)) out += "/" + junk(8);
    if (chance(15)) out += "?" + junk(20);
    return out;
  }

  std::string json_body() {
    static const char* bodies[] = {
        "{", "[]", "null", "42", "\"texte\"", "{\"nom\": []}", "{\"label_id\": {\"a\": 1}}",
        "{\"reset\": \"true\"}", "{\"commentaire\": 12}", "{\"nom\": \"x\", \"prenom\": null, \"contenu\": 3}",
        "{\"eleve_archive_ids\": [\"a\", -1, 1e40]}", "{\"eleve_id\": \"1; DROP TABLE eleves\"}",
        "{\"nom\":\"a\",\"prenom\":\"b\",\"date_naissance\":[],\"gender\":{},\"classe\":1,\"etablissement_id\":\"x\","
        "\"commentaire\":null,\"presence_famille\":\"oui\",\"entretien_telephonique\":2,\"contenu\":\"c\"}",
    };
    if (chance(30)) return junk(200);
    return bodies[pick(std::size(bodies))];
  }

 private:
  std::mt19937 rng_;
};

bool is_server_fault(int status) { return status >= 500; }

TEST(FuzzRequests, MalformedRequestsNeverCrashOrBreakTheVault) {
  TestEnvironment env;
  std::filesystem::create_directories(env.home() / "Downloads");  // exports have somewhere to go
  test::make_test_vault("Coffre");
  {
    auto db = vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey);
    db.execute("INSERT INTO etablissements(nom) VALUES ('Collège')");
    db.execute("INSERT INTO eleves(nom, prenom, etablissement_id) VALUES ('A', 'B', 1)");
    db.execute("INSERT INTO entretiens(eleve_id, date, contenu) VALUES (1, '2025-01-01 10:00:00', 'x')");
    db.commit();
  }
  std::vector<std::pair<std::vector<std::string>, std::string>> routes;
  TestServer server([&](Router& router) {
    for (const auto& r : router.routes()) routes.emplace_back(r.methods, r.path);
  });
  TestClient client(server);
  Fuzzer fuzz(20261216);
  const char* methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD"};
  const char* types[] = {"application/json", "application/x-www-form-urlencoded", "multipart/form-data; boundary=X",
                         "multipart/form-data", "text/plain", ""};
  int server_faults = 0;
  std::string first_fault;
  for (int i = 0; i < 2500; ++i) {
    // Mostly unlocked, sometimes with a damaged or foreign cookie.
    if (i % 50 == 0) client.unlock("Coffre", env.time());
    if (fuzz.chance(3)) client.set_cookie(fuzz.junk(40));
    const auto& [route_methods, pattern] = routes[fuzz.pick(routes.size())];
    const std::string method = fuzz.chance(80) ? route_methods[fuzz.pick(route_methods.size())]
                                               : methods[fuzz.pick(std::size(methods))];
    const std::string path = fuzz.path_for(pattern);
    // Keep the vault: these routes destroy or replace it on purpose.
    if (path.find("/delete") == 0 || path.find("/lock") == 0 || path.find("/settings/changer") == 0) continue;
    const std::string type = types[fuzz.pick(std::size(types))];
    std::string body;
    if (type == "application/json") {
      body = fuzz.json_body();
    } else if (type.rfind("multipart", 0) == 0) {
      body = "--X\r\nContent-Disposition: form-data; name=\"" + fuzz.junk(10) + "\"; filename=\"" + fuzz.junk(12) +
             "\"\r\n\r\n" + fuzz.junk(300) + (fuzz.chance(50) ? "\r\n--X--\r\n" : "");
    } else {
      body = fuzz.junk(300);
    }
    auto res = client.request(method, path, body, type);
    // The server may close a connection after a request it could not parse;
    // the next request then needs a new one.
    if (!res) res = client.request(method, path, body, type);
    ASSERT_TRUE(res) << "no answer (server down?) for " << method << " " << path;
    if (is_server_fault(res->status)) {
      ++server_faults;
      if (first_fault.empty()) first_fault = method + " " + path + " [" + type + "] " + body.substr(0, 80);
    }
  }
  EXPECT_EQ(server_faults, 0) << "first: " << first_fault;
  auto db = vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey);
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok");
  EXPECT_EQ(db.scalar("PRAGMA foreign_key_check").as_text(), "");
}

}  // namespace
}  // namespace qs::web
