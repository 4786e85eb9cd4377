#include "vault/quill_archive.h"

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>

#include "vault/store.h"

namespace qs::vault {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnsafePath = "Chemin invalide dans l\u2019archive";
constexpr const char* kIncomplete = "Archive incomplète (vault.db/metadata.json manquants)";

// The unpacking of the whole process runs one import at a time: two imports of
// the same name then never share the temporary folder.
std::mutex g_import_mutex;

// ---------------------------------------------------------------------------
// Paths

// UTF-8 names in archives and in std::filesystem, the same on every system.
std::string utf8_name(const fs::path& path) {
  const std::u8string u8 = path.generic_u8string();
  return {u8.begin(), u8.end()};
}

fs::path path_from_utf8(std::string_view name) { return fs::path(std::u8string(name.begin(), name.end())); }

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_regular_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

// The files SQLite keeps beside the database while a transaction of another
// connection is under way.
bool is_database_companion(std::string_view name) {
  const std::string db = DB_FILENAME;
  return name == db + "-journal" || name == db + "-wal" || name == db + "-shm";
}

// An entry name is safe when, taken relative to the unpacking folder, it stays
// inside it on every system: no "..", no root, no drive, no backslash, no ":".
bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.find_first_of("\\:") != std::string_view::npos) return false;
  const fs::path relative = path_from_utf8(name).lexically_normal();
  if (relative.has_root_path()) return false;
  return relative.empty() || *relative.begin() != "..";
}

// ---------------------------------------------------------------------------
// Reading files

std::string read_plain_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ArchiveError("ouverture impossible d'un fichier du coffre");
  std::string content;
  std::vector<char> buffer(64 * 1024);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    content.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw ArchiveError("lecture impossible d'un fichier du coffre");
  return content;
}

// A file opened read-only through SQLite's default file layer. POSIX drops all
// of a process's locks on a file as soon as any descriptor of it is closed;
// SQLite's layer keeps such a descriptor open until the locks are released.
class SqliteReadOnlyFile {
 public:
  explicit SqliteReadOnlyFile(const fs::path& path)
      : vfs_(sqlite3_vfs_find(nullptr)),
        // The layer keeps a pointer to the name; it ends with extra NULs
        // because SQLite names may carry parameters after the first one.
        name_(fs::absolute(path).string() + std::string(2, '\0')),
        mem_(static_cast<std::size_t>(vfs_ ? vfs_->szOsFile : 0)) {
    if (!vfs_) throw ArchiveError("couche fichier SQLite introuvable");
    int out_flags = 0;
    const int rc = vfs_->xOpen(vfs_, name_.c_str(), file(), SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &out_flags);
    if (rc != SQLITE_OK) {
      close();
      throw ArchiveError("ouverture impossible de la base");
    }
  }
  ~SqliteReadOnlyFile() { close(); }
  SqliteReadOnlyFile(const SqliteReadOnlyFile&) = delete;
  SqliteReadOnlyFile& operator=(const SqliteReadOnlyFile&) = delete;

  std::string read_all() {
    sqlite3_int64 size = 0;
    if (file()->pMethods->xFileSize(file(), &size) != SQLITE_OK || size < 0) throw ArchiveError("taille illisible");
    std::string content(static_cast<std::size_t>(size), '\0');
    constexpr std::size_t kChunk = 1 << 20;
    for (std::size_t done = 0; done < content.size(); done += kChunk) {
      const std::size_t n = std::min(kChunk, content.size() - done);
      const int rc = file()->pMethods->xRead(file(), content.data() + done, static_cast<int>(n),
                                             static_cast<sqlite3_int64>(done));
      if (rc != SQLITE_OK) throw ArchiveError("lecture impossible de la base");
    }
    return content;
  }

 private:
  sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(mem_.data()); }
  void close() {
    if (!mem_.empty() && file()->pMethods) file()->pMethods->xClose(file());
    if (!mem_.empty()) file()->pMethods = nullptr;
  }

  sqlite3_vfs* vfs_;
  std::string name_;
  std::vector<unsigned char> mem_;
};

// ---------------------------------------------------------------------------
// libzip handles

struct SourceFree {
  void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

struct ArchiveDiscard {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

struct EntryClose {
  void operator()(zip_file_t* entry) const noexcept { zip_fclose(entry); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryClose>;

class ZipErrorHolder {
 public:
  ZipErrorHolder() { zip_error_init(&error_); }
  ~ZipErrorHolder() { zip_error_fini(&error_); }
  ZipErrorHolder(const ZipErrorHolder&) = delete;
  ZipErrorHolder& operator=(const ZipErrorHolder&) = delete;
  zip_error_t* get() { return &error_; }
  std::string message() { return zip_error_strerror(&error_); }

 private:
  zip_error_t error_;
};

// ---------------------------------------------------------------------------
// Writing

// What an archive without entries is: its end-of-central-directory record.
// (libzip writes nothing at all for an archive without entries.)
std::string empty_zip() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

// Adds one DEFLATE entry whose bytes stay owned by `entry` until the archive is closed.
void add_entry(zip_t* archive, const ArchiveEntry& entry) {
  SourcePtr source(zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0));
  if (!source) throw ArchiveError(zip_strerror(archive));
  const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
  if (index < 0) throw ArchiveError(zip_strerror(archive));
  source.release();  // the archive owns it now
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0) throw ArchiveError(zip_strerror(archive));
}

std::string read_whole_source(zip_source_t* source) {
  if (zip_source_open(source) != 0) throw ArchiveError("archive illisible en mémoire");
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_source_read(source, buffer, sizeof buffer);
    if (n < 0) {
      zip_source_close(source);
      throw ArchiveError("archive illisible en mémoire");
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  zip_source_close(source);
  return bytes;
}

// ---------------------------------------------------------------------------
// Unpacking

ArchivePtr open_archive(std::string_view bytes) {
  // libzip takes zero bytes for an archive without entries; an upload of
  // nothing is no ZIP at all.
  if (bytes.empty()) throw ArchiveError("pas une archive ZIP : fichier vide");
  ZipErrorHolder error;
  SourcePtr source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, error.get()));
  if (!source) throw ArchiveError(error.message());
  zip_t* archive = zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, error.get());
  if (!archive) throw ArchiveError("pas une archive ZIP : " + error.message());
  source.release();  // the archive owns it now
  return ArchivePtr(archive);
}

bool is_link_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) {
    throw ArchiveError(zip_strerror(archive));
  }
  constexpr zip_uint32_t kTypeMask = 0170000;
  constexpr zip_uint32_t kLinkType = 0120000;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kTypeMask) == kLinkType;
}

struct PlannedEntry {
  zip_uint64_t index;
  fs::path relative;
  bool directory;
};

// Every entry checked before anything is written.
std::vector<PlannedEntry> plan_entries(zip_t* archive, const ExtractLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) throw ArchiveError(zip_strerror(archive));
  if (static_cast<std::uint64_t>(count) > limits.max_entries) throw ArchiveError("trop d'entrées");
  std::vector<PlannedEntry> plan;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(archive, i, 0);
    if (!raw) throw ArchiveError(zip_strerror(archive));
    const std::string_view name(raw);
    if (!is_safe_entry_name(name) || is_link_entry(archive, i)) throw InvalidArchive(kUnsafePath);
    plan.push_back({i, path_from_utf8(name).lexically_normal(), name.back() == '/'});
  }
  return plan;
}

// Writes one entry, counting its bytes into `written` as they come out.
void unpack_file(zip_t* archive, const PlannedEntry& entry, const fs::path& target, std::uint64_t& written,
                 std::uint64_t max_bytes) {
  EntryPtr in(zip_fopen_index(archive, entry.index, 0));
  if (!in) throw ArchiveError(zip_strerror(archive));
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw ArchiveError("création impossible d'un fichier extrait");
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) throw ArchiveError(zip_file_strerror(in.get()));
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    if (written > max_bytes) throw ArchiveError("archive trop volumineuse une fois décompressée");
    out.write(buffer.data(), static_cast<std::streamsize>(n));
    if (!out) throw ArchiveError("écriture impossible d'un fichier extrait");
  }
  out.close();
  if (!out) throw ArchiveError("écriture impossible d'un fichier extrait");
}

void unpack_entries(zip_t* archive, const std::vector<PlannedEntry>& plan, const fs::path& root,
                    std::uint64_t max_bytes) {
  std::uint64_t written = 0;
  for (const auto& entry : plan) {
    const fs::path target = root / entry.relative;
    if (entry.directory) {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    unpack_file(archive, entry, target, written, max_bytes);
  }
}

// The temporary folder of an import: removed with everything in it unless the
// import reached its final rename.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFolder() {
    if (!kept_) remove_leftover(path_);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Creates the folder. A leftover of an interrupted import is emptied first,
  // so none of its files can complete this archive.
  void create() {
    remove_leftover(path_);
    fs::create_directories(path_);
  }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

  // A folder is removed with its content; a file or link of that name alone.
  static void remove_leftover(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (fs::is_directory(status)) {
      delete_vault_dir(path);
    } else if (fs::exists(status)) {
      fs::remove(path, ec);
    }
  }

 private:
  fs::path path_;
  bool kept_ = false;
};

fs::path without_trailing_separator(const fs::path& path) {
  return path.has_filename() ? path : path.parent_path();
}

void unpack_into_place(std::string_view bytes, const fs::path& destination, const ExtractLimits& limits) {
  fs::path temp_path = destination;
  temp_path += kTempImportSuffix;
  TemporaryFolder temp(std::move(temp_path));
  temp.create();
  {
    ArchivePtr archive = open_archive(bytes);
    const auto plan = plan_entries(archive.get(), limits);
    unpack_entries(archive.get(), plan, temp.path(), limits.max_total_bytes);
  }
  if (!is_regular_no_follow(temp.path() / DB_FILENAME) || !is_regular_no_follow(temp.path() / META_FILENAME)) {
    throw InvalidArchive(kIncomplete);
  }
  fs::create_directories(destination.parent_path());
  if (exists_no_follow(destination)) throw DestinationExists();
  std::error_code ec;
  fs::rename(temp.path(), destination, ec);
  if (ec) {
    if (exists_no_follow(destination)) throw DestinationExists();
    throw ArchiveError("renommage impossible : " + ec.message());
  }
  temp.keep();
}

}  // namespace

std::vector<ArchiveEntry> read_vault_files(const fs::path& vault_folder) {
  std::vector<ArchiveEntry> entries;
  try {
    for (const auto& item : fs::recursive_directory_iterator(vault_folder)) {
      if (!fs::is_regular_file(item.symlink_status())) continue;
      std::string name = utf8_name(item.path().lexically_relative(vault_folder));
      if (is_database_companion(name)) continue;
      std::string content =
          name == DB_FILENAME ? SqliteReadOnlyFile(item.path()).read_all() : read_plain_file(item.path());
      entries.push_back({std::move(name), std::move(content)});
    }
  } catch (const fs::filesystem_error& e) {
    throw ArchiveError(e.code().message());  // what() would name the vault's folder
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

std::string pack_quill_archive(const std::vector<ArchiveEntry>& entries) {
  if (entries.empty()) return empty_zip();
  ZipErrorHolder error;
  SourcePtr output(zip_source_buffer_create(nullptr, 0, 0, error.get()));
  if (!output) throw ArchiveError(error.message());
  zip_source_keep(output.get());  // one reference for the archive, one for reading back
  zip_t* raw = zip_open_from_source(output.get(), ZIP_CREATE | ZIP_TRUNCATE, error.get());
  if (!raw) {
    zip_source_free(output.get());  // the archive's reference, unused
    throw ArchiveError(error.message());
  }
  ArchivePtr archive(raw);
  for (const auto& entry : entries) add_entry(archive.get(), entry);
  if (zip_close(archive.get()) != 0) throw ArchiveError(zip_strerror(archive.get()));
  archive.release();  // closed and freed by zip_close
  return read_whole_source(output.get());
}

std::string make_quill_archive(const fs::path& vault_folder) { return pack_quill_archive(read_vault_files(vault_folder)); }

void extract_quill_archive(std::string_view bytes, const fs::path& destination, const ExtractLimits& limits) {
  std::lock_guard lock(g_import_mutex);
  try {
    unpack_into_place(bytes, without_trailing_separator(destination), limits);
  } catch (const InvalidArchive&) {
    throw;
  } catch (const DestinationExists&) {
    throw;
  } catch (const ArchiveError&) {
    throw;
  } catch (const fs::filesystem_error& e) {
    throw ArchiveError(e.code().message());  // what() would name the vault's folder
  } catch (const std::exception& e) {
    throw ArchiveError(e.what());
  }
}

void delete_vault_dir(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  for (const auto& child : children) {
    if (fs::is_directory(fs::symlink_status(child, ec))) {
      delete_vault_dir(child);
    } else {
      fs::remove(child, ec);
    }
  }
  fs::remove(path, ec);
}

}  // namespace qs::vault
