// The server process killed at random moments while pupils are created and
// school years archived and restored: after every restart the vault opens,
// passes its integrity check, keeps every change that was answered as done,
// and holds no half-done change.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "support/temp_dir.h"
#include "vault/migrations/migrator.h"
#include "vault/schema.h"
#include "vault/store.h"
#include "vault/unlock.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// The same password creates the vault's credentials and logs in to the server in every round.
constexpr const char* kPassword = "mot-de-passe-des-pannes";

int free_port() {
  // The address is zeroed, so port 0 is bound and the system picks a free port, which getsockname
  // reads back before the socket is closed.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class ServerProcess {
 public:
  ServerProcess(const fs::path& root, int port) : port_(port) {
    pid_ = fork();
    // Only the child process enters this branch. It points its home and data folders into the test
    // directory, silences stdout and replaces itself with the server; _exit(127) ends it without
    // running test code if exec fails.
    if (pid_ == 0) {
      setenv("HOME", (root / "home").c_str(), 1);
      setenv("APPDATA", (root / "appdata").c_str(), 1);  // the crash log, if any
      setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
      setenv("QUILLSTONE_PORT", std::to_string(port).c_str(), 1);
      setenv("QUILLSTONE_RESOURCES", QS_SOURCE_APP_DIR, 1);
      setenv("QUILLSTONE_SECRET_KEY", "secret-des-pannes", 1);
      freopen("/dev/null", "w", stdout);
      execl(QS_SERVER_BIN, QS_SERVER_BIN, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ServerProcess() { kill_now(); }
  // SIGKILL gives the server no chance to clean up; waitpid reaps the child, and pid_ = -1 makes
  // the destructor's second call do nothing.
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_;
};

// A client of the running server, logged in.
std::unique_ptr<httplib::Client> connect(int port, httplib::Headers& headers) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  // The connection timeout is 200 ms, so requests to a dead server fail quickly.
  client->set_connection_timeout(0, 200000);
  // The Host and Origin headers match the server's own address.
  headers = {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
  // The server is polled up to 200 times, 20 ms apart, until it answers GET /login.
  for (int i = 0; i < 200; ++i) {
    if (auto res = client->Get("/login", headers)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto res = client->Post("/login", headers, httplib::Params{{"vault", "Pannes"}, {"password", kPassword}});
  // Only a 302 counts as a successful login; nullptr makes the caller report that the vault did
  // not open.
  if (!res || res->status != 302) return nullptr;
  const std::string c = res->get_header_value("Set-Cookie");
  // Only the "name=value" part before the first ';' is sent back as the cookie.
  headers.emplace("Cookie", c.substr(0, c.find(';')));
  return client;
}

TEST(ServerKill, EveryRestartFindsAWholeVault) {
  test::TempDir root;
  fs::create_directories(root.path() / "home");
  // The vault is created under root/data, the folder the child's XDG_DATA_HOME points to, so the
  // server finds it there.
  vault::set_vaults_dir(root.path() / "data" / "Quillstone");
  vault::ensure_vault_dir("Pannes");
  const auto creds = vault::make_credentials(kPassword);
  {
    auto db = vault::open_vault_database(vault::db_path("Pannes"), creds.key_hex.str(), vault::OpenMode::Create);
    vault::init_schema(db);
    vault::run_migrations(db, false);
    // The one school gets id 1 here, which the creation form refers to.
    db.execute("INSERT INTO etablissements(nom) VALUES ('Collège des pannes')");
    db.commit();
  }
  vault::write_metadata("Pannes", creds.meta);

  std::set<std::string> answered_created;  // pupils whose creation was answered as done
  // The fixed seed makes the sequence of kill delays the same on every run.
  std::mt19937 rng(7);
  int kills_mid_work = 0;
  for (int round = 0; round < 12; ++round) {
    ServerProcess server(root.path(), free_port());
    httplib::Headers headers;
    auto client = connect(server.port(), headers);
    ASSERT_TRUE(client) << "round " << round << ": the vault does not open after the restart";
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::set<std::string> created;
    std::thread worker([&] {
      for (int i = 0; !stop; ++i) {
        const std::string nom = "R" + std::to_string(round) + "N" + std::to_string(i);
        // i % 4 picks the action: half the requests create pupils, a quarter archive 2023-2024 and
        // a quarter restore pupil 1 + i % 7 from archived year 1. The answers to archiving and
        // restoring are not checked.
        switch (i % 4) {
          case 0:
          case 1: {
            auto res = client->Post("/nouvel-eleve", headers,
                               httplib::Params{{"nom", nom}, {"prenom", "p"}, {"etablissement_id", "1"},
                                               {"contenu", std::string(2000, 'c')}, {"date_entretien", "2024-03-14"},
                                               {"heure_entretien", "9"}, {"minute_entretien", "5"}, {"plans", "PAI"}});
            // A creation counts as done only when the answer is a 302 redirect to a path starting
            // with "/eleve/".
            if (res && res->status == 302 && res->get_header_value("Location").rfind("/eleve/", 0) == 0) {
              created.insert(nom);
            }
            break;
          }
          case 2:
            client->Post("/archives/archiver", headers, httplib::Params{{"annee_debut", "2023"}, {"annee_fin", "2024"}});
            break;
          default:
            client->Post("/archives/annee/1/restaurer", headers, httplib::Params{{"eleve_ids", std::to_string(1 + i % 7)}});
            break;
        }
        ++requests;
      }
    });
    // The server is killed 150 to 549 ms after login, at a moment the worker does not control.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + rng() % 400));
    server.kill_now();
    stop = true;
    // The worker is joined before `created` is read, so the set is not shared with a running
    // thread.
    worker.join();
    // requests counts requests sent, whatever their answer.
    if (requests > 0) ++kills_mid_work;
    answered_created.insert(created.begin(), created.end());

    // The vault is opened directly, with the server dead, exactly as the kill left it.
    auto db = vault::open_vault_database(vault::db_path("Pannes"), creds.key_hex.str());
    ASSERT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok") << "round " << round;
    // The foreign-key check is expected to come back as empty text.
    ASSERT_EQ(db.scalar("PRAGMA foreign_key_check").as_text(), "") << "round " << round;
    // No half-done creation or restoration: every live pupil has its interviews.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM eleves e WHERE NOT EXISTS "
                        "(SELECT 1 FROM entretiens n WHERE n.eleve_id = e.id)").as_int(), 0);
    // A pupil created by the form carries its plan from the same transaction
    // (restored pupils come back without plans, and carry no plan of their own).
    EXPECT_EQ(db.scalar("SELECT count(*) FROM eleves e WHERE e.niveau IS NOT NULL AND NOT EXISTS "
                        "(SELECT 1 FROM accompagnements a WHERE a.eleve_id = e.id)").as_int(), 0);
    // No half-done archiving or restoration: counts match the copies, every
    // archived pupil has its interviews.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM archives_annees_scolaires y WHERE nombre_eleves != "
                        "(SELECT count(*) FROM eleves_archives e WHERE e.annee_scolaire_id = y.id) OR nombre_entretiens != "
                        "(SELECT count(*) FROM entretiens_archives n WHERE n.annee_scolaire_id = y.id)").as_int(), 0);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM eleves_archives e WHERE NOT EXISTS "
                        "(SELECT 1 FROM entretiens_archives n WHERE n.eleve_archive_id = e.id)").as_int(), 0);
    // Every creation answered as done is there, live or archived.
    for (const auto& nom : answered_created) {
      // ?1 is bound once and used twice. An archived pupil is counted once per distinct eleve_id,
      // however many rows it has.
      EXPECT_EQ(db.scalar("SELECT (SELECT count(*) FROM eleves WHERE nom = ?1) + "
                          "(SELECT count(DISTINCT eleve_id) FROM eleves_archives WHERE nom = ?1)", {nom}).as_int() >= 1, true)
          << nom << " was answered as created but is gone";
    }
  }
  // These floors make sure the rounds really created pupils and were killed while requests were
  // going out.
  EXPECT_GT(answered_created.size(), 10u);
  EXPECT_GT(kills_mid_work, 6);
}

}  // namespace
}  // namespace qs
