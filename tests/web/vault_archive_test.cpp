// Vault archives: building and unpacking .quill files (safe unpacking, limits,
// nothing left behind on failure), then export and import through real HTTP.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_server.h"
#include "vault/cipher_test_support.h"
#include "vault/quill_archive.h"
#include "vault/store.h"

namespace qs::vault {
namespace {

namespace fs = std::filesystem;

// Exact messages of the two InvalidArchive cases; the import routes show them after "Archive
// invalide: ".
constexpr const char* kUnsafePath = "Chemin invalide dans l\u2019archive";
constexpr const char* kIncomplete = "Archive incomplète (vault.db/metadata.json manquants)";

// ---------------------------------------------------------------------------
// Helpers: files, folders and hand-made ZIPs

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
  // Parent folders are created first, so tests can write nested paths in a single call.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run; only the low byte of each draw is kept.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

// Every file and folder under `dir`, relative, "/" separated, folders with a final "/".
std::set<std::string> tree(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overloads give an empty set for a missing folder instead of throwing, and the
  // walk stops at the first error.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().lexically_relative(dir).generic_string();
    // Links to folders get no slash and are not followed, which is why the link names appear bare
    // in the deletion test.
    if (it->is_directory() && !it->is_symlink()) name += "/";
    names.insert(name);
  }
  return names;
}

// An entry of a hand-made ZIP: any name, optionally marked as a Unix link.
struct RawEntry {
  std::string name;
  std::string content;
  // Marks the entry as a Unix symbolic link through its external attributes.
  bool link = false;
};

struct ArchiveCloser {
  // zip_discard frees the archive without writing it; this only runs on error paths, because the
  // pointer is released once zip_close succeeds.
  void operator()(zip_t* z) const { zip_discard(z); }
};

// Builds a ZIP with libzip directly, names taken as given (unsafe ones too).
std::string raw_zip(const std::vector<RawEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  // An extra reference keeps the in-memory source alive after zip_close frees the archive, so the
  // written bytes can still be read.
  zip_source_keep(out);
  std::unique_ptr<zip_t, ArchiveCloser> za(zip_open_from_source(out, ZIP_CREATE | ZIP_TRUNCATE, &error));
  zip_error_fini(&error);
  if (!za) throw std::runtime_error("zip_open_from_source");
  for (const auto& e : entries) {
    // The content buffer is not owned by libzip and is only read at zip_close, while entries is
    // still alive.
    zip_source_t* src = zip_source_buffer(za.get(), e.content.data(), e.content.size(), 0);
    const zip_int64_t idx = zip_file_add(za.get(), e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) throw std::runtime_error("zip_file_add " + e.name);
    // Every entry is deflated, which is what lets a long run of zeros shrink to a few kilobytes.
    zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0);
    if (e.link) {
      // 0120777 is the Unix link file type with full permissions; ZIP stores the Unix mode in the
      // high 16 bits of the external attributes.
      zip_file_set_external_attributes(za.get(), static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    }
  }
  if (zip_close(za.get()) != 0) throw std::runtime_error("zip_close");
  // zip_close has already freed the archive, so ownership is dropped to avoid a second release.
  za.release();
  // The source now holds the finished archive; it is read in 4096-byte chunks and then freed,
  // ending the reference taken by zip_source_keep.
  zip_source_open(out);
  std::string bytes;
  char buf[4096];
  for (zip_int64_t n; (n = zip_source_read(out, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

struct ReadEntry {
  std::string content;
  zip_uint16_t method;
};

// Reads a ZIP back with libzip: entry name -> content and compression method.
std::map<std::string, ReadEntry> read_zip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS makes libzip check the archive's structure on open, so an inconsistent export
  // fails here.
  std::unique_ptr<zip_t, ArchiveCloser> za(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  zip_error_fini(&error);
  if (!za) {
    // If opening fails, the source is still owned by the caller and is freed here; if it succeeds,
    // the archive owns it and the closer frees both.
    zip_source_free(src);
    throw std::runtime_error("not a zip");
  }
  std::map<std::string, ReadEntry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za.get(), 0); ++i) {
    const auto idx = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(za.get(), idx, 0, &st);
    // st.size is the uncompressed size, so the whole entry fits in one read.
    std::string content(static_cast<std::size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(za.get(), idx, 0);
    const zip_int64_t n = zip_fread(f, content.data(), content.size());
    zip_fclose(f);
    // A short read fails the test but still records the entry, so the other checks keep running.
    EXPECT_EQ(n, static_cast<zip_int64_t>(content.size())) << st.name;
    entries[st.name] = {content, st.comp_method};
  }
  return entries;
}

// The two top-level files a vault archive needs: a 4096-byte random database and a small metadata
// file.
std::vector<RawEntry> vault_files() { return {{DB_FILENAME, random_bytes(4096, 1)}, {META_FILENAME, "{\"v\": 1}"}}; }

// Takes the list by value, so calls can nest and add several entries to one fresh copy.
std::vector<RawEntry> with(std::vector<RawEntry> entries, const RawEntry& extra) {
  entries.push_back(extra);
  return entries;
}

// ---------------------------------------------------------------------------
// Building and unpacking

class QuillArchiveTest : public ::testing::Test {
 protected:
  fs::path data() const { return dir_.path() / "data"; }
  // The destination sits inside the test's temporary folder and does not exist until an extraction
  // creates it.
  fs::path dest() const { return data() / "Import"; }

  // The kind of failure extract_quill_archive ends with, and its message.
  std::pair<std::string, std::string> extract_failure(const std::string& bytes, const ExtractLimits& limits = {}) {
    // The two specific exception types are caught before ArchiveError, so each keeps its own tag;
    // "none" means extraction returned normally, and any other exception escapes and fails the
    // test.
    try {
      extract_quill_archive(bytes, dest(), limits);
    } catch (const InvalidArchive& e) {
      return {"invalid", e.what()};
    } catch (const DestinationExists& e) {
      return {"exists", e.what()};
    } catch (const ArchiveError& e) {
      return {"other", e.what()};
    }
    return {"none", ""};
  }

  test::TempDir dir_;
};

TEST_F(QuillArchiveTest, PacksEveryRegularFileOfTheFolderWithDeflate) {
  const fs::path folder = dir_.path() / "Coffre";
  const std::string db = random_bytes(100'000, 7);  // encrypted pages do not compress
  write_file(folder / DB_FILENAME, db);
  write_file(folder / META_FILENAME, R"({"kdf": {}, "v": 1})");
  write_file(folder / "readme.txt", std::string(5000, 'a'));
  write_file(folder / "sous/notes.txt", "note");
  // The empty folder, the journal and the link must all be missing from the archive, so only
  // regular files are packed.
  fs::create_directories(folder / "vide");
  // Left out: the journal of another connection's transaction, and links.
  write_file(folder / "vault.db-journal", "transaction en cours");
  fs::create_symlink(folder / META_FILENAME, folder / "lien.json");

  const auto entries = read_zip(make_quill_archive(folder));
  std::set<std::string> names;
  for (const auto& [name, entry] : entries) {
    names.insert(name);
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << name;
    // Every packed entry is compared with the file it came from, byte for byte.
    EXPECT_EQ(entry.content, read_file(folder / name)) << name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"metadata.json", "readme.txt", "sous/notes.txt", "vault.db"}));
}

TEST_F(QuillArchiveTest, UnpacksEveryEntryIntoTheNewFolderAndLeavesNoTemporaryFolder) {
  const fs::path folder = dir_.path() / "Coffre";
  write_file(folder / DB_FILENAME, random_bytes(20'000, 3));
  write_file(folder / META_FILENAME, "{}");
  write_file(folder / "readme.txt", "à lire");
  write_file(folder / "sous/dossier/notes.txt", "note");

  extract_quill_archive(make_quill_archive(folder), dest());
  // Nested entries create their folders, and no temporary folder is left next to Import.
  EXPECT_EQ(tree(data()), (std::set<std::string>{"Import/", "Import/metadata.json", "Import/readme.txt",
                                                  "Import/sous/", "Import/sous/dossier/",
                                                  "Import/sous/dossier/notes.txt", "Import/vault.db"}));
  for (const char* name : {"vault.db", "metadata.json", "readme.txt", "sous/dossier/notes.txt"}) {
    EXPECT_EQ(read_file(dest() / name), read_file(folder / name)) << name;
  }
}

TEST_F(QuillArchiveTest, UnsafeEntriesAreRefusedAndNothingIsWrittenAnywhere) {
  // An absolute name pointing into this test's own folder, so that a failure
  // of the check would show here and nowhere else.
  const std::string absolute = (dir_.path() / "absolu.txt").generic_string();
  // Refused: parent steps, even after descending; absolute names; backslashes; drive letters with
  // or without a slash; a bare ".."; a name with ".." inside it; and an entry marked as a link.
  const std::vector<RawEntry> unsafe = {
      {"../evil.txt", "x"},      {"a/../../evil.txt", "x"}, {absolute, "x"},         {"\\evil.txt", "x"},
      {"sous\\evil.txt", "x"},   {"C:/evil.txt", "x"},      {"C:evil.txt", "x"},     {"..", "x"},
      {"notes..txt", "x"},       {"lien", "/etc/passwd", true},
  };
  for (const auto& entry : unsafe) {
    SCOPED_TRACE(entry.name);
    // The unsafe entry comes last: nothing may be written before every name is checked.
    EXPECT_EQ(extract_failure(raw_zip(with(vault_files(), entry))), std::make_pair(std::string("invalid"),
                                                                                   std::string(kUnsafePath)));
    // Only the empty data folder remains: no destination, no temporary folder, and no file at the
    // absolute path.
    EXPECT_EQ(tree(dir_.path()), std::set<std::string>{"data/"});
  }
}

TEST_F(QuillArchiveTest, ArchiveWithoutTopLevelVaultFilesIsIncomplete) {
  // The files sit under a subfolder; metadata is missing; vault.db is a folder; or the archive has
  // no entries at all.
  const std::vector<std::vector<RawEntry>> cases = {
      {{"sub/vault.db", "db"}, {"sub/metadata.json", "{}"}},
      {{"vault.db", "db"}, {"readme.txt", "x"}},
      {{"metadata.json", "{}"}, {"vault.db/", ""}, {"vault.db/page", "x"}},  // a folder is not the database
      {},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // The entry-less archive is built by pack_quill_archive rather than raw_zip.
    const std::string bytes = cases[i].empty() ? pack_quill_archive({}) : raw_zip(cases[i]);
    EXPECT_EQ(extract_failure(bytes), std::make_pair(std::string("invalid"), std::string(kIncomplete)));
    EXPECT_EQ(tree(dir_.path()), std::set<std::string>{"data/"});
  }
}

TEST_F(QuillArchiveTest, DamagedOrOversizedArchivesFailAsOtherFailuresAndLeaveNothing) {
  const std::string whole = raw_zip(vault_files());
  // 8 MiB of zeros (8 << 20 = 8,388,608 bytes), which deflate compresses to well under the 64 KiB
  // checked next.
  const std::string zeros(8u << 20, '\0');
  const std::string bomb = raw_zip({{DB_FILENAME, zeros}, {META_FILENAME, "{}"}});
  ASSERT_LT(bomb.size(), 64u << 10) << "a few kilobytes that expand to 8 MiB";
  // At most 4 entries and 1 MiB (1,048,576 bytes) once expanded.
  const ExtractLimits small{.max_entries = 4, .max_total_bytes = 1u << 20};
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Cutting the archive in half drops its end, where the central directory lives. Two 600 KiB
  // entries are each under the limit but total 1,228,800 bytes; five entries exceed the four
  // allowed.
  const std::vector<Case> cases = {
      {"a text file", "Ceci n'est pas une archive."},
      {"no bytes at all", ""},
      {"a truncated archive", whole.substr(0, whole.size() / 2)},
      {"an entry expanding beyond the limit", bomb},
      {"entries that together exceed the limit",
       raw_zip({{DB_FILENAME, std::string(600u << 10, 'a')}, {META_FILENAME, std::string(600u << 10, 'b')}})},
      {"more entries than allowed",
       raw_zip(with(with(with(vault_files(), {"a.txt", "a"}), {"b.txt", "b"}), {"c.txt", "c"}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All of these are ArchiveError but neither of the two specific kinds, and each still leaves
    // only the empty data folder.
    EXPECT_EQ(extract_failure(c.bytes, small).first, "other");
    EXPECT_EQ(tree(dir_.path()), std::set<std::string>{"data/"});
  }
  // Within the limits the same kind of archive is accepted.
  EXPECT_EQ(extract_failure(raw_zip(with(vault_files(), {"a.txt", std::string(900u << 10, 'a')})), small).first,
            "none");
}

TEST_F(QuillArchiveTest, ExistingDestinationIsLeftAsItWas) {
  write_file(dest() / "garde.txt", "à garder");
  // An existing non-empty destination is refused before anything is written, so its content
  // survives.
  EXPECT_EQ(extract_failure(raw_zip(vault_files())), std::make_pair(std::string("exists"),
                                                                     std::string("Le coffre existe déjà")));
  EXPECT_EQ(tree(data()), (std::set<std::string>{"Import/", "Import/garde.txt"}));
  EXPECT_EQ(read_file(dest() / "garde.txt"), "à garder");

  fs::remove_all(dest());
  // A regular file at the destination path also counts as existing; it shows without a slash and
  // is left in place.
  write_file(dest(), "un fichier");
  EXPECT_EQ(extract_failure(raw_zip(vault_files())).first, "exists");
  EXPECT_EQ(tree(data()), std::set<std::string>{"Import"});
}

TEST_F(QuillArchiveTest, LeftoverOfAnInterruptedImportCannotCompleteTheArchive) {
  // The temporary folder an import uses is the destination name plus ".tmpimport"; here it already
  // holds an old database.
  const fs::path leftover = data() / "Import.tmpimport";
  write_file(leftover / DB_FILENAME, "ancienne base");
  write_file(leftover / "ancien.txt", "x");
  // The archive carries only metadata; if the leftover were reused, its vault.db would complete
  // it, but the archive is judged on its own entries.
  EXPECT_EQ(extract_failure(raw_zip({{META_FILENAME, "{}"}})),
            std::make_pair(std::string("invalid"), std::string(kIncomplete)));
  // The failed import also removes the leftover, leaving data empty.
  EXPECT_EQ(tree(data()), std::set<std::string>{});

  write_file(leftover / "ancien.txt", "x");
  // With a complete archive, the leftover is discarded rather than merged: "ancien.txt" does not
  // reach Import.
  extract_quill_archive(raw_zip(vault_files()), dest());
  EXPECT_EQ(tree(data()), (std::set<std::string>{"Import/", "Import/metadata.json", "Import/vault.db"}));
}

TEST_F(QuillArchiveTest, DeleteVaultDirRemovesFoldersButNeverFollowsLinks) {
  const fs::path vault = data() / "Coffre";
  write_file(vault / DB_FILENAME, "db");
  write_file(vault / "sous/dossier/notes.txt", "x");
  const fs::path elsewhere = dir_.path() / "ailleurs";
  write_file(elsewhere / "garde.txt", "x");
  // One link sits inside the vault and another stands in the place of a vault, both pointing at a
  // folder outside data.
  fs::create_symlink(elsewhere, vault / "lien");
  fs::create_symlink(elsewhere, data() / "Lien");
  write_file(data() / "fichier", "x");

  // The vault is removed together with its inner link, without touching the target; a link, a
  // regular file and a missing path are each left as they are without throwing.
  delete_vault_dir(vault);
  delete_vault_dir(data() / "Lien");
  delete_vault_dir(data() / "fichier");
  delete_vault_dir(data() / "absent");
  EXPECT_EQ(tree(data()), (std::set<std::string>{"Lien", "fichier"}));
  EXPECT_EQ(read_file(elsewhere / "garde.txt"), "x");
}

// ---------------------------------------------------------------------------
// Export and import through HTTP

using test::TestClient;
using test::TestEnvironment;
using test::TestServer;

constexpr const char* kEvaPassword = "\xC3\x89l\xC3\xA8ve-No\xC3\xABl-2026";  // Élève-Noël-2026
// The runtime key set by install_eva, under which the fixture vault can be unlocked.
constexpr const char* kEvaKey = "a9de10cca751f434b7521821678212f7c7f2096fe875c5469c93b92a3d8335e4";

fs::path eva_folder() { return test::fixtures_dir() / "sqlcipher4/Eva_Noel"; }
std::string eva_archive() { return read_file(test::fixtures_dir() / "sqlcipher4/Eva_Noel.quill"); }

// The page's text with the template's escaping undone.
std::string page_text(std::string body) {
  // "&amp;" is undone last so that "&amp;lt;" becomes "&lt;" and not "<"; the scan resumes after
  // each replacement, so the text just inserted is never rescanned.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&apos;", "'"}, {"&#39;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    for (std::size_t at = 0; (at = body.find(from, at)) != std::string::npos; at += to.size()) {
      body.replace(at, from.size(), to);
    }
  }
  return body;
}

bool shows_error(const std::string& page, const std::string& message) {
  // The message must be followed at once by "<", so a message that only begins the shown text does
  // not match.
  return page.find("role=\"alert\">" + message + "<") != std::string::npos;
}
// Same rule for flash messages, scoped by their CSS category.
bool shows_flash(const std::string& page, const std::string& category, const std::string& message) {
  return page.find("flash--" + category + "\">" + message + "<") != std::string::npos;
}

class ArchiveRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh server and client for each test; members are destroyed in reverse order, so the
    // client goes first and env_ outlives the server.
    server_ = std::make_unique<TestServer>();
    client_ = std::make_unique<TestClient>(*server_);
  }

  // The fixture vault Eva_Noel as an installed vault, its key as the runtime key.
  void install_eva() {
    // Copies the fixture vault into the data folder and sets its key as the runtime key, so the
    // app can unlock it.
    test::copy_fixture("sqlcipher4/Eva_Noel", env_.data_dir());
    set_runtime_key(kEvaKey);
  }

  httplib::Result upload(const std::string& path, const std::string& filename, const std::string& content) {
    // The field name "quill" matches the form's file input.
    return client_->post_multipart(path, {{"quill", content, filename, "application/octet-stream"}});
  }

  TestEnvironment env_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<TestClient> client_;
};

TEST_F(ArchiveRoutesTest, ExportDownloadsTheUnlockedVaultAsAQuillFile) {
  install_eva();
  client_->unlock("Eva_Noel", env_.time());
  auto res = client_->get("/archives/export");
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/zip");
  // The download is named after the vault, and no-store keeps it out of caches.
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"Eva_Noel.quill\"");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  const auto entries = read_zip(res->body);
  // Exactly the two vault files, each deflated and identical to the installed copy.
  ASSERT_EQ(entries.size(), 2u);
  for (const char* name : {DB_FILENAME, META_FILENAME}) {
    ASSERT_TRUE(entries.count(name)) << name;
    EXPECT_EQ(entries.at(name).method, ZIP_CM_DEFLATE) << name;
    EXPECT_EQ(entries.at(name).content, read_file(db_path("Eva_Noel").parent_path() / name)) << name;
  }
}

TEST_F(ArchiveRoutesTest, ExportNeedsAVaultTheSessionCanOpen) {
  install_eva();
  auto locked = client_->get("/archives/export");
  EXPECT_EQ(locked->status, 302);
  EXPECT_EQ(locked->get_header_value("Location"), "/login");

  // Unlocking still goes through, but the export cannot open the database with this key, so it
  // drops the session and sends the user back to the login page with the expiry notice.
  set_runtime_key(test::kVaultKey);  // the key of another vault
  client_->unlock("Eva_Noel", env_.time());
  auto wrong_key = client_->get("/archives/export");
  EXPECT_EQ(wrong_key->status, 302);
  EXPECT_EQ(wrong_key->get_header_value("Location"), "/login");
  EXPECT_NE(page_text(client_->get("/login")->body).find("Votre session a expiré. Veuillez déverrouiller à nouveau."),
            std::string::npos);
}

TEST_F(ArchiveRoutesTest, ExportHoldsTheLastCommitWhileAnotherConnectionWrites) {
  test::make_test_vault("Coffre_essai");
  write_file(vault_path("Coffre_essai") / META_FILENAME, "{}");
  Database writer = open_vault_database(db_path("Coffre_essai"), test::kVaultKey);
  writer.execute("INSERT INTO etablissements(nom) VALUES ('validé')");
  writer.commit();
  // The open transaction leaves a rollback journal beside the database; the export must neither
  // include it nor see the uncommitted row.
  writer.execute("INSERT INTO etablissements(nom) VALUES ('en cours')");  // left open
  ASSERT_TRUE(fs::exists(vault_path("Coffre_essai") / "vault.db-journal"));

  client_->unlock("Coffre_essai", env_.time());
  auto res = client_->get("/archives/export");
  ASSERT_EQ(res->status, 200);
  const auto entries = read_zip(res->body);
  EXPECT_EQ(entries.size(), 2u) << "only vault.db and metadata.json, never the other connection's journal";
  test::TempDir copy;
  write_file(copy.path() / DB_FILENAME, entries.at(DB_FILENAME).content);
  Database archived = open_vault_database(copy.path() / DB_FILENAME, test::kVaultKey);
  // The archived copy opens with the same key, passes the integrity check, and holds only the
  // committed row.
  EXPECT_EQ(archived.scalar("PRAGMA integrity_check").as_text(), "ok");
  EXPECT_EQ(archived.scalar("SELECT group_concat(nom) FROM etablissements").as_text(), "validé");
  // Ends the writer's transaction before the connection goes away.
  writer.rollback();
}

TEST_F(ArchiveRoutesTest, ImportPagesOfferAMultipartFormWithoutError) {
  for (const char* path : {"/import", "/archives/import"}) {
    SCOPED_TRACE(path);
    auto res = client_->get(path);
    ASSERT_EQ(res->status, 200);
    for (const char* part : {"enctype=\"multipart/form-data\"", "name=\"quill\"", "accept=\".quill\"",
                             "<label for=\"quill\"", "href=\"/login\""}) {
      EXPECT_NE(res->body.find(part), std::string::npos) << part;
    }
    // A GET shows the form without any error.
    EXPECT_EQ(res->body.find("role=\"alert\""), std::string::npos);
  }
}

TEST_F(ArchiveRoutesTest, RefusedImportsShowWhyAndChangeNothing) {
  install_eva();
  const std::string traversal = raw_zip(with(vault_files(), {"../evil.txt", "x"}));
  const std::string nested = raw_zip({{"sub/vault.db", "db"}, {"sub/metadata.json", "{}"}});
  struct Case {
    std::string filename;  // empty: no file at all
    std::string content;
    std::string message;
    bool unpacking;  // refused by the unpacking step
  };
  // Refused before unpacking: a vault of that name already exists, the extension is wrong, there
  // is no file field, or the name contains ".tmpimport". Refused by unpacking: not a ZIP, a
  // traversal entry, or files not at the top level.
  const std::vector<Case> cases = {
      {"Eva_Noel.quill", eva_archive(), "Un coffre portant ce nom existe déjà.", false},
      {"notes.zip", eva_archive(), "Fichier .quill requis.", false},
      {"", "", "Fichier .quill requis.", false},
      {"Eva_Noel.tmpimport.quill", eva_archive(), "Nom d'archive invalide.", false},
      {"x.quill", "Ceci est un simple texte.", "Échec de l'import.", true},
      {"piege.quill", traversal, std::string("Archive invalide: ") + kUnsafePath, true},
      {"partiel.quill", nested, std::string("Archive invalide: ") + kIncomplete, true},
  };
  const auto before = tree(env_.data_dir());
  for (const std::string path : {"/import", "/archives/import"}) {
    // Only /archives/import also flashes the message, and only for refusals from the unpacking
    // step.
    const bool flashes = path == "/archives/import";
    for (const auto& c : cases) {
      SCOPED_TRACE(path + " " + c.filename);
      auto res = c.filename.empty() ? client_->post_multipart(path, {{"autre", "x", "", "text/plain"}})
                                    : upload(path, c.filename, c.content);
      ASSERT_EQ(res->status, 200);
      const std::string page = page_text(res->body);
      EXPECT_TRUE(shows_error(page, c.message));
      EXPECT_EQ(shows_flash(page, "error", c.message), flashes && c.unpacking);
      // The data folder is compared with its state before any upload, so no vault, temporary
      // folder or escaped file appears.
      EXPECT_EQ(tree(env_.data_dir()), before);  // no new folder, no temporary folder, no evil.txt
    }
  }
}

TEST_F(ArchiveRoutesTest, ImportCreatesTheVaultNamedAfterTheUpload) {
  install_eva();
  struct Case {
    std::string path;
    std::string filename;
    std::string vault;
    std::string message;
  };
  // The vault name comes from the file name: the extension is matched without regard to case,
  // spaces become underscores and accents are dropped. The two routes word their success message
  // differently.
  const std::vector<Case> cases = {
      {"/archives/import", "Copie.quill", "Copie", "Coffre Copie importé avec succès."},
      {"/import", "Mon coffre.QUILL", "Mon_coffre", "Coffre 'Mon_coffre' importé avec succès."},
      {"/archives/import", "Élève Noël.quill", "Eleve_Noel", "Coffre Eleve_Noel importé avec succès."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    auto res = upload(c.path, c.filename, eva_archive());
    ASSERT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), "/login");
    EXPECT_EQ(tree(env_.data_dir() / c.vault), (std::set<std::string>{"metadata.json", "vault.db"}));
    // The temporary folder of a successful import is gone.
    EXPECT_FALSE(fs::exists(env_.data_dir() / (c.vault + ".tmpimport")));
    const std::string login = page_text(client_->get("/login")->body);
    EXPECT_TRUE(shows_flash(login, "success", c.message));
    EXPECT_NE(login.find(c.vault), std::string::npos);
  }
  const auto vaults = list_vaults();
  // The three imports sit beside the installed vault, listed in alphabetical order.
  EXPECT_EQ(vaults, (std::vector<std::string>{"Copie", "Eleve_Noel", "Eva_Noel", "Mon_coffre"}));
}

TEST_F(ArchiveRoutesTest, FixtureArchiveImportsByteForByteWithoutASession) {
  // Importing needs no unlocked session, and the files land byte for byte as in the fixture
  // folder.
  auto res = upload("/archives/import", "Eva_Noel.quill", eva_archive());
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(tree(env_.data_dir()), (std::set<std::string>{"Eva_Noel/", "Eva_Noel/metadata.json", "Eva_Noel/vault.db"}));
  for (const char* name : {DB_FILENAME, META_FILENAME}) {
    EXPECT_EQ(read_file(env_.data_dir() / "Eva_Noel" / name), read_file(eva_folder() / name)) << name;
  }
}

TEST_F(ArchiveRoutesTest, ImportedVaultOpensWithItsPasswordAndIsMigratedByTheFirstPage) {
  // Opening the first page after login migrates the imported database: user_version becomes 12 and
  // the fixture's rows, including the archived ones, are still there.
  ASSERT_EQ(upload("/import", "Eva_Noel.quill", eva_archive())->status, 302);
  auto login = client_->post_form("/login", {{"vault", "Eva_Noel"}, {"password", kEvaPassword}});
  ASSERT_EQ(login->status, 302);
  EXPECT_EQ(login->get_header_value("Location"), "/");
  ASSERT_EQ(client_->get("/")->status, 200);

  Database db = open_vault_database(db_path("Eva_Noel"), kEvaKey);
  EXPECT_EQ(db.scalar("PRAGMA user_version").as_int(), 12);
  EXPECT_EQ(db.scalar("SELECT group_concat(nom || ' ' || prenom, ', ') FROM (SELECT * FROM eleves ORDER BY nom)")
                .as_text(),
            "DUPONT Jean, MARTIN Léa, NGUYEN Anh");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM entretiens").as_int(), 5);
  EXPECT_EQ(db.scalar("SELECT annee_debut || '-' || annee_fin FROM archives_annees_scolaires").as_text(), "2023-2024");
  EXPECT_EQ(db.scalar("SELECT nom || ' ' || prenom FROM eleves_archives").as_text(), "BERNARD Chloé");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM entretiens_archives").as_int(), 2);
}

}  // namespace
}  // namespace qs::vault
