// Vault archives (".quill" files): a whole vault folder as one ZIP, built and
// read in memory, and the folder removal shared by vault deletion and import.
//
// An archive holds one DEFLATE entry per regular file of the vault folder,
// named by its path relative to the folder with "/" as separator. It is
// accepted on import only when, once unpacked, it has the regular files
// vault.db and metadata.json at its top level. The database stays encrypted
// with the vault key: nothing here opens or checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qs::vault {

// The archive is refused: an unsafe entry, or vault.db/metadata.json missing.
// what() is the French reason shown after "Archive invalide: ".
class InvalidArchive : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Something of the destination's name appeared in the data directory.
class DestinationExists : public std::runtime_error {
 public:
  DestinationExists() : std::runtime_error("Le coffre existe déjà") {}
};

// Any other failure of building or unpacking an archive: not a ZIP, a damaged
// ZIP, a limit exceeded, a disk error.
// what() is a short diagnosis for the console; it never names a path.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kTempImportSuffix = ".tmpimport";

// Bounds of what an uploaded archive may unpack to.
struct ExtractLimits {
  std::size_t max_entries = 1000;
  // Bytes actually written while unpacking, all entries together; the sizes
  // the archive declares are not trusted.
  std::uint64_t max_total_bytes = std::uint64_t{1} << 30;
};

// One file of an archive: its entry name and its content.
struct ArchiveEntry {
  std::string name;
  std::string content;
};

// Reads every regular file under `vault_folder`, in name order, with its name
// relative to the folder ("/" as separator). Links are not followed, and the
// journal files SQLite keeps beside vault.db during another connection's
// transaction are left out: they belong to no committed state. vault.db is read
// through SQLite's own file layer, so reading it never drops the locks this
// process holds on it. Throws ArchiveError when a file cannot be read.
// Thread-safe.
std::vector<ArchiveEntry> read_vault_files(const std::filesystem::path& vault_folder);

// Packs `entries` into a ZIP in memory, each compressed with DEFLATE, and
// returns its bytes. Throws ArchiveError when the ZIP cannot be built.
// Thread-safe.
std::string pack_quill_archive(const std::vector<ArchiveEntry>& entries);

// The archive of a vault folder: pack_quill_archive(read_vault_files(folder)).
std::string make_quill_archive(const std::filesystem::path& vault_folder);

// Unpacks `bytes` into the new folder `destination`: through the sibling
// folder "<destination>.tmpimport", every entry name checked before anything
// is written, then one rename. On failure nothing is left of the import.
// Throws InvalidArchive (unsafe entry name or link: "Chemin invalide dans
// l’archive"; vault.db or metadata.json missing: "Archive incomplète
// (vault.db/metadata.json manquants)"), DestinationExists, or ArchiveError.
// Thread-safe: imports of the process run one at a time.
void extract_quill_archive(std::string_view bytes, const std::filesystem::path& destination,
                           const ExtractLimits& limits = {});

// Removes the folder `path` with everything in it, going on past errors (what
// cannot be removed stays). Does nothing when `path` is not a folder; a link is
// never followed. Never throws. Thread-safe.
void delete_vault_dir(const std::filesystem::path& path);

}  // namespace qs::vault
