// Vault creation, login, lock, deletion and password change, through HTTP.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/test_server.h"
#include "vault/cipher_vfs.h"
#include "vault/store.h"
#include "vault/unlock.h"

namespace qs::web {
namespace {

namespace fs = std::filesystem;
using test::TestClient;
using test::TestEnvironment;
using test::TestServer;

// Shared password for vaults made through the creation page. It has 14 characters, above the
// eight-character minimum that both the creation and change forms enforce.
constexpr const char* kPassword = "mot-de-passe-1";

// The page shows `text` (as typed, or escaped by the templates).
bool has(const httplib::Result& res, const std::string& text) {
  // A result with no response, such as a failed connection, counts as "not shown", so callers can
  // pass any result without checking it first.
  if (!res) return false;
  std::string escaped;
  // Only the apostrophe is escaped, as &apos;. For "l'actuel" the body is searched for both
  // "l'actuel" and "l&apos;actuel". Any other character that templates escape (&, <, quotes) must
  // appear in the body exactly as passed.
  for (char c : text) escaped += c == '\'' ? std::string("&apos;") : std::string(1, c);
  return res->body.find(text) != std::string::npos || res->body.find(escaped) != std::string::npos;
}
// Returns the redirect target. It dereferences res, so it requires that the request got an answer.
std::string location(const httplib::Result& res) { return res->get_header_value("Location"); }

// Each test gets a fresh TestEnvironment, then a server and a default client built in SetUp. env_
// is declared first, so it is built before and destroyed after the server and client that use it.
class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TestServer>();
    // The default client keeps its own cookie, so it holds one session for the whole test.
    client_ = std::make_unique<TestClient>(*server_);
  }

  // Creates a vault through the creation page; the client ends unlocked on it.
  httplib::Result create(const std::string& prenom, const std::string& nom, const std::string& pw = kPassword,
                         TestClient* client = nullptr) {
    // With no client given, the fixture's client is used. Passing another TestClient gives a test
    // a second, independent session. Both password fields get the same value, so only the length
    // and validity rules can fail here.
    TestClient& c = client ? *client : *client_;
    return c.post_form("/nouvel_utilisateur", {{"prenom", prenom}, {"nom", nom}, {"pw1", pw}, {"pw2", pw}});
  }
  // Posts the login form for a vault folder name; the client defaults the same way as in create.
  httplib::Result login(const std::string& vault, const std::string& pw, TestClient* client = nullptr) {
    TestClient& c = client ? *client : *client_;
    return c.post_form("/login", {{"vault", vault}, {"password", pw}});
  }

  // Declared before server_ and client_ so that it outlives both.
  TestEnvironment env_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<TestClient> client_;
};

// With no vault yet, GET and POST on /login both send the client to the creation page. The welcome
// wording shows on the first visit only; later visits show the plain title.
TEST_F(AuthTest, FirstRunLeadsToCreationWithItsWordingOnce) {
  auto res = client_->get("/login");
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(location(res), "/nouvel_utilisateur");
  // A POST with only a vault field is not validated: it redirects like the GET.
  EXPECT_EQ(client_->post_form("/login", {{"vault", "x"}})->status, 302);
  EXPECT_TRUE(has(client_->get("/nouvel_utilisateur"), "Bienvenue dans Quillstone"));
  auto again = client_->get("/nouvel_utilisateur");
  EXPECT_FALSE(has(again, "Bienvenue dans Quillstone"));
  EXPECT_TRUE(has(again, "Créer un coffre"));
}

TEST_F(AuthTest, CreationChecksItsFieldsInOrderAndKeepsWhatWasTyped) {
  struct Case {
    std::string prenom, nom, pw1, pw2, error;
  };
  // Names are checked first, and a name that is blank after trimming counts as empty. The password
  // is checked next: too short (seven characters), mismatched, second one empty and both empty all
  // give the same message.
  const Case cases[] = {
      {"  ", "Noël", "12345678", "12345678", "Prénom et nom sont requis."},
      {"Éva", "", "12345678", "12345678", "Prénom et nom sont requis."},
      {"Éva", "Noël", "1234567", "1234567", "Mot de passe invalide ou non concordant."},
      {"Éva", "Noël", "12345678", "12345679", "Mot de passe invalide ou non concordant."},
      {"Éva", "Noël", "12345678", "", "Mot de passe invalide ou non concordant."},
      {"Éva", "Noël", "", "", "Mot de passe invalide ou non concordant."},
  };
  for (const auto& c : cases) {
    auto res = client_->post_form("/nouvel_utilisateur", {{"prenom", c.prenom}, {"nom", c.nom}, {"pw1", c.pw1}, {"pw2", c.pw2}});
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(has(res, c.error)) << c.prenom << "/" << c.nom << "/" << c.pw1;
    // Only non-blank first names are expected back in the form's value attribute, showing the
    // typed input is kept after an error.
    if (!c.prenom.empty() && c.prenom != "  ") {
      EXPECT_TRUE(has(res, "value=\"" + c.prenom + "\""));
    }
  }
  // No failed case created a folder.
  EXPECT_TRUE(vault::list_vaults().empty());
  // Eight characters (not bytes): "éééééééé" is 16 bytes, "ééé" would be 6.
  EXPECT_TRUE(has(create("Zoé", "A", "ééé1234"), "Mot de passe invalide ou non concordant."));
}

// The first name comes before the last name in the folder. Accents are stripped and spaces become
// underscores: "Éva Marie" + "Noël" gives Eva_Marie_Noel.
TEST_F(AuthTest, CreationMakesTheFolderUnlocksAndMigratesOnTheFirstPage) {
  auto res = create("Éva Marie", "Noël");
  ASSERT_EQ(res->status, 302);
  // Success goes straight to the establishments list rather than the home page.
  EXPECT_EQ(location(res), "/etablissements/");
  EXPECT_EQ(vault::list_vaults(), std::vector<std::string>{"Eva_Marie_Noel"});
  EXPECT_TRUE(fs::is_regular_file(vault::db_path("Eva_Marie_Noel")));
  EXPECT_TRUE(fs::is_regular_file(vault::meta_path("Eva_Marie_Noel")));
  // The session is unlocked right after creation, with no separate login.
  EXPECT_EQ(client_->get("/eleves")->status, 200);  // unlocked
  // Opening with the runtime key shows that the key held in memory is the one that encrypted the
  // new file.
  vault::Database db = vault::open_vault_database(vault::db_path("Eva_Marie_Noel"), vault::get_runtime_key()->str());
  // The first page ran every migration: user_version is 12, and the four label types exist in id
  // order.
  EXPECT_EQ(db.scalar("PRAGMA user_version").as_int(), 12);
  EXPECT_EQ(db.scalar("SELECT group_concat(nom) FROM (SELECT nom FROM label_types ORDER BY id)").as_text(),
            "ULIS,SEGPA,PPO,GPDS");
  // The same names again, then names that sanitise to nothing twice.
  EXPECT_TRUE(has(create("Eva Marie", "Noel"), "Un coffre avec ce nom existe déjà."));
  // Cyrillic names sanitise to nothing, so the folder falls back to "coffre". The Chinese names
  // then sanitise to "coffre" too and collide with it.
  EXPECT_EQ(create("Мария", "Иванова")->status, 302);
  EXPECT_TRUE(fs::exists(vault::db_path("coffre")));
  EXPECT_TRUE(has(create("李", "王"), "Un coffre avec ce nom existe déjà."));
}

// Login checks come in this order: the name must be a listed folder, then metadata must exist,
// then the password must match, then the database must open.
TEST_F(AuthTest, LoginChecksInOrder) {
  create("Ada", "Lovelace");
  // Locks first, so every case starts from a locked session.
  client_->get("/lock");
  vault::ensure_vault_dir("Sans_base");                          // no vault.db: not listed
  vault::ensure_vault_dir("Sans_meta");
  std::ofstream(vault::db_path("Sans_meta")) << "x";             // listed, no metadata.json
  vault::ensure_vault_dir("Remplace");
  // This folder gets valid metadata copied from the real vault, so kPassword passes the password
  // check. Its vault.db is plain text, so the case fails only when the database is opened.
  fs::copy_file(vault::meta_path("Ada_Lovelace"), vault::meta_path("Remplace"));
  std::ofstream(vault::db_path("Remplace")) << "pas une base chiffrée";
  struct Case {
    std::string vault, password, error;
  };
  // An empty name, a folder without vault.db and a path containing ".." are all refused with the
  // same message as unknown names.
  const Case cases[] = {
      {"", kPassword, "Veuillez choisir un coffre valide."},
      {"Sans_base", kPassword, "Veuillez choisir un coffre valide."},
      {"../Ada_Lovelace", kPassword, "Veuillez choisir un coffre valide."},
      {"Sans_meta", kPassword, "Métadonnées manquantes pour ce coffre."},
      {"Ada_Lovelace", "mauvais", "Mot de passe incorrect."},
      {"Ada_Lovelace", "", "Mot de passe incorrect."},
      {"Remplace", kPassword, "Impossible d'ouvrir la base."},
  };
  for (const auto& c : cases) {
    auto res = login(c.vault, c.password);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(has(res, c.error)) << c.vault << ": " << res->body.substr(0, 200);
    // A failed login re-renders the login page with the list of vaults.
    EXPECT_TRUE(has(res, "Ada_Lovelace")) << "the page lists the vaults again";
    EXPECT_EQ(client_->get("/eleves")->status, 302) << "still locked";
  }
  // Spaces around the vault name are trimmed before the lookup.
  auto ok = login("  Ada_Lovelace ", kPassword);
  ASSERT_EQ(ok->status, 302);
  // Login redirects to "/", while creation goes to the establishments list.
  EXPECT_EQ(location(ok), "/");
  EXPECT_EQ(client_->get("/eleves")->status, 200);
}

TEST_F(AuthTest, WrongPasswordForAnotherVaultEndsTheUnlockedSession) {
  create("Ada", "Lovelace");
  // A wrong password for the vault that is unlocked changes nothing.
  EXPECT_TRUE(has(login("Ada_Lovelace", "mauvais"), "Mot de passe incorrect."));
  // The wrong password left the unlocked session on the same vault in place.
  EXPECT_EQ(client_->get("/eleves")->status, 200);
  // Unlocked on Grace_Hopper, a wrong password for Ada_Lovelace names that
  // vault, which the runtime key does not open.
  TestClient other(*server_);
  // The second client creates and unlocks its own vault, in a separate session.
  create("Grace", "Hopper", kPassword, &other);
  EXPECT_TRUE(has(login("Ada_Lovelace", "mauvais", &other), "Mot de passe incorrect."));
  auto res = other.get("/eleves");
  ASSERT_EQ(res->status, 302);
  // The failed login ended this client's session, even though it named a vault this session had
  // not opened.
  EXPECT_EQ(location(res), "/login");
  EXPECT_TRUE(has(other.get("/login"), "Votre session a expiré. Veuillez déverrouiller à nouveau."));
}

TEST_F(AuthTest, LockEmptiesTheSession) {
  create("Ada", "Lovelace");
  ASSERT_EQ(client_->get("/eleves")->status, 200);
  auto res = client_->get("/lock");
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(location(res), "/login");
  EXPECT_EQ(location(client_->get("/eleves")), "/login");
  // Locking with an empty session still redirects and does not fail.
  EXPECT_EQ(client_->get("/lock")->status, 302);  // also when nothing is unlocked
}

TEST_F(AuthTest, DeletionRemovesTheFolderAndLocksOnlyItsOwnSession) {
  create("Ada", "Lovelace");
  TestClient other(*server_);
  create("Grace", "Hopper", kPassword, &other);
  // Logs the default client in again after the other client created the second vault. The
  // deletions then start from this client unlocked on its own vault.
  login("Ada_Lovelace", kPassword);
  // A name that is not listed changes nothing.
  EXPECT_EQ(location(client_->post_form("/delete", {{"vault", "../Quillstone"}})), "/auth/settings");
  // Both vaults remain. The "../" name is not in the list, yet the request still redirects to
  // settings.
  EXPECT_EQ(vault::list_vaults().size(), 2u);
  // Another vault: the session stays unlocked.
  EXPECT_EQ(location(client_->post_form("/delete", {{"vault", "Grace_Hopper"}})), "/auth/settings");
  // Deleting another vault removes that vault's whole folder, not just its files.
  EXPECT_FALSE(fs::exists(vault::vault_path("Grace_Hopper")));
  EXPECT_EQ(client_->get("/eleves")->status, 200);
  // The session's own vault: emptied.
  client_->post_form("/delete", {{"vault", "Ada_Lovelace"}});
  // Deleting the session's own vault locks this client: the next guarded page redirects to login.
  EXPECT_TRUE(vault::list_vaults().empty());
  EXPECT_EQ(location(client_->get("/eleves")), "/login");
  auto page = client_->get("/auth/settings");
  // Settings stays reachable after the last vault is gone and shows the empty-list wording.
  EXPECT_TRUE(has(page, "Aucun coffre"));
}

TEST_F(AuthTest, PasswordChangeChecksInOrderThenReencrypts) {
  create("Ada", "Lovelace");
  // Snapshot of the metadata, so the salts can be compared after the change.
  const auto old_meta = *vault::read_metadata("Ada_Lovelace");
  struct Case {
    std::string current, pw1, pw2, message;
  };
  // Order of checks: all fields present, new password at least eight characters ("court77" has
  // seven), both copies equal, new differs from the submitted current, and only then the current
  // password is verified.
  const Case cases[] = {
      {"", "nouveau-mdp", "nouveau-mdp", "Tous les champs sont requis."},
      {kPassword, "court77", "court77", "Le nouveau mot de passe doit contenir au moins 8 caractères."},
      {kPassword, "nouveau-mdp", "nouveau-mdq", "Les nouveaux mots de passe ne concordent pas."},
      // Checked before the current password: shown even when that one is wrong.
      {"mot-de-passe-faux", "mot-de-passe-faux", "mot-de-passe-faux", "Le nouveau mot de passe doit être différent de l'actuel."},
      {"mot-de-passe-faux", "nouveau-mdp", "nouveau-mdp", "Mot de passe actuel incorrect."},
  };
  for (const auto& c : cases) {
    auto res = client_->post_form("/settings/changer_mot_de_passe",
                                  {{"current_pw", c.current}, {"new_pw1", c.pw1}, {"new_pw2", c.pw2}});
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(has(res, c.message)) << c.message;
  }
  auto ok = client_->post_form("/settings/changer_mot_de_passe",
                               {{"current_pw", kPassword}, {"new_pw1", "huit-car"}, {"new_pw2", "huit-car"}});
  // "huit-car" is exactly eight characters, the smallest length accepted.
  EXPECT_TRUE(has(ok, "Mot de passe modifié avec succès."));
  // The session stays unlocked, because the runtime key in memory was replaced by the new one.
  EXPECT_EQ(client_->get("/eleves")->status, 200);  // still unlocked, the new key in memory
  const auto new_meta = *vault::read_metadata("Ada_Lovelace");
  // Both salts are drawn again, so neither the key nor the verifier derived from the old salts can
  // match.
  EXPECT_NE(new_meta.kdf_salt_hex, old_meta.kdf_salt_hex);
  EXPECT_NE(new_meta.verify_salt_hex, old_meta.verify_salt_hex);
  // New metadata uses 256000 derivation iterations.
  EXPECT_EQ(new_meta.kdf_iter, 256000);
  // The pending metadata.json.new was promoted or removed; no copy remains beside the real file.
  EXPECT_FALSE(fs::exists(vault::meta_path("Ada_Lovelace").string() + ".new"));
  client_->get("/lock");
  // After locking, the old password is rejected and the new one logs in.
  EXPECT_TRUE(has(login("Ada_Lovelace", kPassword), "Mot de passe incorrect."));
  EXPECT_EQ(location(login("Ada_Lovelace", "huit-car")), "/");
}

// ---------------------------------------------------------------------------
// A password change stopped at any moment leaves a vault that opens.

vault::ChangeStep g_change_stop;
// Set in the forked child before the change. g_stop_in_rekey selects which hook may stop the
// process; the other step value is then ignored.
vault::RekeyStep g_rekey_stop;
bool g_stop_in_rekey = false;

// _exit(0) ends the child at once: no destructors, atexit handlers or stdio flushing run. Files
// are left as an abrupt stop would leave them, and exit code 0 tells the parent the step was
// reached.
void stop_change(vault::ChangeStep step) {
  if (!g_stop_in_rekey && step == g_change_stop) _exit(0);
}
// The number argument is ignored, so the child stops at the first call reporting the chosen step.
// For PageRewritten, that is after the first rewritten page.
void stop_rekey(vault::RekeyStep step, std::uint32_t) {
  if (g_stop_in_rekey && step == g_rekey_stop) _exit(0);
}

TEST(PasswordChangeCrash, StoppedAtEachStepTheRightPasswordStillOpens) {
  struct Case {
    const char* what;
    bool in_rekey;
    vault::RekeyStep rekey;
    vault::ChangeStep change;
    bool new_password_is_right;
  };
  // new_password_is_right flips at JournalDeleted. Until the re-key journal is gone, the old
  // password must open the vault; from then on, only the new one.
  const Case cases[] = {
      {"metadata.json.new written", false, {}, vault::ChangeStep::PendingWritten, false},
      {"journal being written", true, vault::RekeyStep::JournalRecordWritten, {}, false},
      {"pages being rewritten", true, vault::RekeyStep::PageRewritten, {}, false},
      {"all pages rewritten", true, vault::RekeyStep::DatabaseSynced, {}, false},
      {"re-key committed", true, vault::RekeyStep::JournalDeleted, {}, true},
      {"before the metadata rename", false, {}, vault::ChangeStep::Rekeyed, true},
      {"after the metadata rename", false, {}, vault::ChangeStep::MetadataPromoted, true},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh environment, so no vault or pending file carries over.
    TestEnvironment env;
    // One set of credentials supplies both the database key and the matching metadata.
    const auto creds = vault::make_credentials("ancien-mdp");
    vault::ensure_vault_dir("Coffre");
    {
      auto db = vault::open_vault_database(vault::db_path("Coffre"), creds.key_hex.str(), vault::OpenMode::Create);
      db.exec("CREATE TABLE notes(x TEXT)");
      // 200 rows of 300 characters give the re-key pages to rewrite one by one, so the page and
      // journal steps can stop midway.
      for (int i = 0; i < 200; ++i) db.execute("INSERT INTO notes VALUES (?)", {std::string(300, 'n')});
      db.commit();
    }
    // Metadata is written after the database is committed and closed, as after a normal creation.
    vault::write_metadata("Coffre", creds.meta);

    // The change runs in a child so that its _exit freezes the files at the chosen step, while the
    // parent survives to inspect them.
    pid_t pid = fork();
    if (pid == 0) {
      // These assignments and hooks exist only in the child's copy of memory, so the parent's
      // later unlock calls run without any hook.
      g_stop_in_rekey = c.in_rekey;
      g_change_stop = c.change;
      g_rekey_stop = c.rekey;
      vault::set_password_change_hook(stop_change);
      vault::set_rekey_fault_hook(stop_rekey);
      // Exceptions are swallowed, so a throw also falls through to the code 3 exit below.
      try {
        vault::change_vault_password("Coffre", creds.key_hex, "nouveau-mdp");
      } catch (...) {
      }
      // Code 3 means the change finished or threw without the chosen step firing. The parent's
      // assertion then reports "step not reached".
      _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Any exit other than a normal one with code 0 fails the case, including a crash in the child.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": step not reached";

    const char* right = c.new_password_is_right ? "nouveau-mdp" : "ancien-mdp";
    const char* wrong = c.new_password_is_right ? "ancien-mdp" : "nouveau-mdp";
    // The password that should not work is tried first and must be reported as wrong, not as an
    // error.
    EXPECT_EQ(vault::unlock_vault("Coffre", wrong).outcome, vault::UnlockOutcome::WrongPassword) << c.what;
    // The right password unlocks and returns the key that is then used to open the database
    // directly.
    const auto result = vault::unlock_vault("Coffre", right);
    ASSERT_EQ(result.outcome, vault::UnlockOutcome::Unlocked) << c.what;
    auto db = vault::open_vault_database(vault::db_path("Coffre"), result.key.str());
    // The interrupted re-key left no page damaged and no row lost.
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok") << c.what;
    EXPECT_EQ(db.scalar("SELECT count(*) FROM notes").as_int(), 200) << c.what;
    // Settled: metadata.json describes the database, nothing pending remains,
    // and the right password keeps working.
    EXPECT_FALSE(fs::exists(vault::meta_path("Coffre").string() + ".new")) << c.what;
    // password_matches and a second unlock both still accept the right password after the first
    // unlock.
    EXPECT_TRUE(vault::password_matches("Coffre", right)) << c.what;
    EXPECT_EQ(vault::unlock_vault("Coffre", right).outcome, vault::UnlockOutcome::Unlocked) << c.what;
  }
}

}  // namespace
}  // namespace qs::web
