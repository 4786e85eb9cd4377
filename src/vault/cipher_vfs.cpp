#include "vault/cipher_vfs.h"

#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vault/page_codec.h"

namespace qs::vault {

namespace {

// Set once in register_cipher_vfs; every real file open and every VFS call is forwarded through
// it.
sqlite3_vfs* g_real = nullptr;  // the platform's default VFS, which we wrap
// The table handed to sqlite3_vfs_register, filled in once; SQLite keeps a pointer to it, so it
// lives for the whole program.
sqlite3_vfs g_vfs{};
// Test hook read by fault_point, where null means no hook. It is atomic so set_rekey_fault_hook
// may run while a re-key is in progress.
std::atomic<RekeyFaultHook> g_rekey_hook{nullptr};

// Written at offset 0 of the journal only after every record is synced; until then the header does
// not mark the journal as hot.
constexpr std::uint8_t kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// Records start right after the header, and 4096 is a multiple of 8, which keeps every page image
// at an offset of the form 8k+4.
constexpr std::size_t kJournalHeaderSize = 4096;  // one sector
// Page number, image and checksum: 4 + 4096 + 4 = 4104 bytes with 4096-byte pages.
constexpr std::size_t kJournalRecordSize = 4 + kPageSize + 4;
// How long lock_waiting retries a busy lock during a re-key.
constexpr auto kLockWait = std::chrono::seconds(10);

// Lets a test observe or interrupt each durable step of a re-key; page is the page just handled,
// or 0 when there is none.
void fault_point(RekeyStep step, std::uint32_t page = 0) {
  if (auto hook = g_rekey_hook.load()) hook(step, page);
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// Big-endian, the byte order of SQLite's journal integers.
void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Key state of one open database file.
struct CipherState {
  // Path as opened; the re-key derives its journal name from it.
  std::string path;
  bool has_key = false;
  PageKey key{};
  bool salt_on_disk = false;  // false while the file is empty and the salt is our own draw
  // Built lazily by prepare_codec, and rebuilt whenever the key changes or the salt on disk
  // differs.
  std::unique_ptr<PageCodec> codec;
  // The last level granted through x_lock or x_unlock; Rekey refuses to run unless it is NONE.
  int lock_level = SQLITE_LOCK_NONE;
  // Scratch buffers: raw holds ciphertext, page holds plaintext for partial reads and for the
  // re-key. The journal file borrows this state, so both files share these buffers.
  std::array<std::uint8_t, kPageSize> raw{};
  std::array<std::uint8_t, kPageSize> page{};
  // The first page is read again at the start of every transaction (SQLite
  // checks its change counter). Identical bytes on disk authenticate to the
  // same plaintext, so the last verified first page is kept with its image.
  bool page1_cached = false;
  std::array<std::uint8_t, kPageSize> page1_disk{};
  std::array<std::uint8_t, kPageSize> page1_plain{};

  // Called whenever page 1 or the codec may change, so a stale plaintext is never returned from
  // the cache.
  void forget_page1() {
    page1_cached = false;
    secure_wipe(page1_plain.data(), page1_plain.size());
  }

  // Overwrites the key and the plaintext buffers before the memory is released.
  ~CipherState() {
    secure_wipe(key.data(), key.size());
    secure_wipe(page.data(), page.size());
    secure_wipe(raw.data(), raw.size());
    secure_wipe(page1_plain.data(), page1_plain.size());
  }
};

// Main is the encrypted database; Journal is its rollback journal, whose page images are
// encrypted; Plain is any other file, passed through as is.
enum class FileKind { Main, Journal, Plain };

// Laid over the block SQLite allocates for a file: base must come first for the casts, and the
// real VFS's own file block follows this struct in the same allocation.
struct CipherFile {
  sqlite3_file base;
  FileKind kind;
  CipherState* state;  // owned by a Main file; a Journal borrows its database's
  sqlite3_file* real;
  CipherFile* db;      // for a Journal: the database file it belongs to
};

extern const sqlite3_io_methods kIoMethods;

CipherFile* as_cipher(sqlite3_file* f) { return reinterpret_cast<CipherFile*>(f); }

int real_size(sqlite3_file* real, sqlite3_int64* size) { return real->pMethods->xFileSize(real, size); }

// Makes the codec match the file: the salt is the file's own once it has one,
// a fresh random draw while the file is still empty.
int prepare_codec(CipherState& st, sqlite3_file* real) {
  // No key means no codec can be built.
  if (!st.has_key) return SQLITE_AUTH;
  // Once the salt is known to be on disk it cannot change under this key, so the file is not read
  // again.
  if (st.salt_on_disk && st.codec) return SQLITE_OK;
  sqlite3_int64 size = 0;
  int rc = real_size(real, &size);
  if (rc != SQLITE_OK) return rc;
  // The salt is read from the first kSaltSize bytes of the file.
  if (size >= static_cast<sqlite3_int64>(kSaltSize)) {
    PageSalt salt{};
    rc = real->pMethods->xRead(real, salt.data(), static_cast<int>(kSaltSize), 0);
    if (rc != SQLITE_OK) return rc;
    // Another connection may have created the file with a salt other than the one drawn here. The
    // codec is rebuilt only when the salt differs, and the cached page 1 is dropped with it.
    if (!st.codec || st.codec->salt() != salt) {
      st.codec = std::make_unique<PageCodec>(st.key, salt);
      st.forget_page1();
    }
    st.salt_on_disk = true;
  } else if (!st.codec) {
    PageSalt salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return SQLITE_IOERR;
    st.codec = std::make_unique<PageCodec>(st.key, salt);
  }
  return SQLITE_OK;
}

// Reads page `pgno` and hands its verified plaintext to `dest`.
// Beyond the end of the file: zeros and SQLITE_IOERR_SHORT_READ, as SQLite expects.
int read_page(CipherFile* f, std::uint32_t pgno, std::uint8_t* dest) {
  CipherState& st = *f->state;
  // Page numbers start at 1, so page 3 begins at 2 * 4096 = 8192.
  const sqlite3_int64 off = static_cast<sqlite3_int64>(pgno - 1) * static_cast<sqlite3_int64>(kPageSize);
  int rc = f->real->pMethods->xRead(f->real, st.raw.data(), static_cast<int>(kPageSize), off);
  // A short read is kept in rc and returned after the zero check below, since the real VFS
  // zero-fills the bytes it could not read.
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
  if (all_zero(st.raw.data(), kPageSize)) {
    // Past the end of the file, or a page SQLite never wrote (a free-list page
    // skipped at commit leaves a hole of zeros). No key authenticates zeros,
    // and SQLite reads them as an empty page.
    std::memset(dest, 0, kPageSize);
    return rc;
  }
  // Skips authentication when the bytes on disk equal the last verified page 1.
  if (pgno == 1 && st.page1_cached && st.page1_disk == st.raw) {
    std::memcpy(dest, st.page1_plain.data(), kPageSize);
    return SQLITE_OK;
  }
  if (!st.codec->decrypt_page(pgno, st.raw.data(), dest)) {
    // For page 1 this gives SQLITE_NOTADB, so a wrong key shows up as "file is not a database"
    // rather than as corrupt data.
    return pgno == 1 ? SQLITE_NOTADB : SQLITE_IOERR_DATA;
  }
  // Remembers the ciphertext and the plaintext for the cache check above.
  if (pgno == 1) {
    st.page1_disk = st.raw;
    std::memcpy(st.page1_plain.data(), dest, kPageSize);
    st.page1_cached = true;
  }
  return SQLITE_OK;
}

int main_read(CipherFile* f, void* buf, int amt, sqlite3_int64 off) {
  CipherState& st = *f->state;
  if (!st.has_key) {
    // Without a key nothing is readable: SQLite sees zeros, which it rejects as
    // "file is not a database" once it needs the first page. The header read it
    // makes when the file is opened, before any PRAGMA, must still succeed.
    int rc = f->real->pMethods->xRead(f->real, buf, amt, off);
    if (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) std::memset(buf, 0, static_cast<std::size_t>(amt));
    return rc;
  }
  // Picks up a salt that another connection may have written since the last read.
  int rc = prepare_codec(st, f->real);
  if (rc != SQLITE_OK) return rc;

  auto* out = static_cast<std::uint8_t*>(buf);
  sqlite3_int64 pos = off;
  std::size_t remaining = static_cast<std::size_t>(amt);
  bool short_read = false;
  while (remaining > 0) {
    // Splits the request into pieces of single pages. Example: off 4000 with amt 200 reads 96
    // bytes of page 1 starting at offset 4000, then 104 bytes of page 2 starting at 0.
    const auto pgno = static_cast<std::uint32_t>(pos / static_cast<sqlite3_int64>(kPageSize) + 1);
    const auto in_page = static_cast<std::size_t>(pos % static_cast<sqlite3_int64>(kPageSize));
    const std::size_t n = std::min(remaining, kPageSize - in_page);
    const bool whole = in_page == 0 && n == kPageSize;
    // A whole aligned page decrypts straight into the caller's buffer. A partial page goes through
    // st.page, and only the requested bytes are copied out.
    std::uint8_t* dest = whole ? out : st.page.data();
    rc = read_page(f, pgno, dest);
    // A short read on one page does not end the loop: the following pages are still filled, and
    // the short read is reported at the end.
    if (rc == SQLITE_IOERR_SHORT_READ) {
      short_read = true;
    } else if (rc != SQLITE_OK) {
      return rc;
    }
    if (!whole) std::memcpy(out, dest + in_page, n);
    out += n;
    pos += static_cast<sqlite3_int64>(n);
    remaining -= n;
  }
  if (!short_read) return SQLITE_OK;
  return SQLITE_IOERR_SHORT_READ;
}

// A first page SQLite may write: 4096-byte pages with 80 reserved bytes.
bool header_is_supported(const std::uint8_t* page) {
  const unsigned page_size = (static_cast<unsigned>(page[16]) << 8) | (static_cast<unsigned>(page[17]) << 16);
  return page_size == kPageSize && page[20] == kReserveBytes;
}

int main_write(CipherFile* f, const void* buf, int amt, sqlite3_int64 off) {
  CipherState& st = *f->state;
  if (!st.has_key) return SQLITE_IOERR_WRITE;  // never write a page in the clear
  int rc = prepare_codec(st, f->real);
  if (rc != SQLITE_OK) return rc;
  // Only whole, page-aligned writes can be encrypted; anything else is refused.
  if (off % static_cast<sqlite3_int64>(kPageSize) != 0 || amt % static_cast<int>(kPageSize) != 0) {
    return SQLITE_IOERR_WRITE;
  }
  const auto* in = static_cast<const std::uint8_t*>(buf);
  for (int done = 0; done < amt; done += static_cast<int>(kPageSize)) {
    const sqlite3_int64 page_off = off + done;
    const auto pgno = static_cast<std::uint32_t>(page_off / static_cast<sqlite3_int64>(kPageSize) + 1);
    // Page 1 is checked before it is encrypted, and a header with another page size or reserve is
    // refused.
    if (pgno == 1 && !header_is_supported(in + done)) return SQLITE_IOERR_WRITE;
    // Page 1 is about to change on disk, so its cached plaintext is dropped first.
    if (pgno == 1) st.forget_page1();
    if (!st.codec->encrypt_page(pgno, in + done, st.raw.data())) return SQLITE_IOERR_WRITE;
    rc = f->real->pMethods->xWrite(f->real, st.raw.data(), static_cast<int>(kPageSize), page_off);
    if (rc != SQLITE_OK) return rc;
  }
  // After a write the file holds this codec's salt, so prepare_codec stops reading it back.
  st.salt_on_disk = true;
  return SQLITE_OK;
}

// In a rollback journal, page images are the 4096-byte writes that follow a
// 4-byte page number. Journal headers start on sector boundaries (multiples of
// 512) and records are 4104 bytes long, so an image always starts at an offset
// of the form 8k+4 and nothing else of page size ever does.
bool is_journal_image(int amt, sqlite3_int64 off) {
  return amt == static_cast<int>(kPageSize) && off % 8 == 4;
}

int journal_read(CipherFile* f, void* buf, int amt, sqlite3_int64 off) {
  // Everything is read as stored, and only page images are decrypted, in place.
  int rc = f->real->pMethods->xRead(f->real, buf, amt, off);
  if (!is_journal_image(amt, off) || rc != SQLITE_OK) return rc;
  CipherState& st = *f->state;
  // The codec is prepared against the database file, because the salt lives there.
  rc = prepare_codec(st, f->db->real);
  if (rc != SQLITE_OK) return rc;
  auto* p = static_cast<std::uint8_t*>(buf);
  // A journal image that does not authenticate is never replayed: a wrong key
  // must not roll back half a journal and call the database restored.
  if (!st.codec->decrypt_journal_image(static_cast<std::uint64_t>(off), p, p)) return SQLITE_IOERR_DATA;
  return SQLITE_OK;
}

int journal_write(CipherFile* f, const void* buf, int amt, sqlite3_int64 off) {
  // Headers, page numbers and checksums are written unchanged.
  if (!is_journal_image(amt, off)) return f->real->pMethods->xWrite(f->real, buf, amt, off);
  CipherState& st = *f->state;
  if (prepare_codec(st, f->db->real) != SQLITE_OK) return SQLITE_IOERR_WRITE;
  if (!st.codec->encrypt_journal_image(static_cast<std::uint64_t>(off), static_cast<const std::uint8_t*>(buf),
                                       st.raw.data())) {
    return SQLITE_IOERR_WRITE;
  }
  return f->real->pMethods->xWrite(f->real, st.raw.data(), amt, off);
}

// ---------------------------------------------------------------------------
// Pragmas

std::optional<PageKey> parse_raw_key(const char* value) {
  // Accepts only x'…' or X'…' with exactly 2 * kKeySize hex digits between the quotes; any other
  // form, a passphrase included, gives nullopt.
  if (value == nullptr) return std::nullopt;
  std::string_view v(value);
  if (v.size() != 3 + 2 * kKeySize || (v[0] != 'x' && v[0] != 'X') || v[1] != '\'' || v.back() != '\'') {
    return std::nullopt;
  }
  PageKey key{};
  for (std::size_t i = 0; i < kKeySize; ++i) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = nibble(v[2 + 2 * i]);
    const int lo = nibble(v[3 + 2 * i]);
    // The partly filled key is wiped before giving up.
    if (hi < 0 || lo < 0) {
      secure_wipe(key.data(), key.size());
      return std::nullopt;
    }
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int pragma_result(char** args, int rc, const char* text) {
  args[0] = text ? sqlite3_mprintf("%s", text) : nullptr;
  return rc;
}

// Dropping the codec and clearing salt_on_disk makes the next I/O read the salt from the file
// again and build a codec for the new key.
void set_key(CipherState& st, const PageKey& key) {
  st.key = key;
  st.has_key = true;
  st.codec.reset();
  st.forget_page1();
  st.salt_on_disk = false;
}

// Takes the database lock up to `level`, waiting for other connections.
int lock_waiting(sqlite3_file* real, int level) {
  // Only SQLITE_BUSY is retried, every 5 ms until ten seconds have passed; any other result is
  // returned at once.
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    int rc = real->pMethods->xLock(real, level);
    if (rc != SQLITE_BUSY) return rc;
    if (std::chrono::steady_clock::now() >= deadline) return SQLITE_BUSY;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// RAII holder of a real file opened through the wrapped VFS.
class RealFile {
 public:
  // The buffer has the size the wrapped VFS asks for one of its files.
  RealFile() : mem_(static_cast<std::size_t>(g_real->szOsFile)) {}
  ~RealFile() { close(); }
  RealFile(const RealFile&) = delete;
  RealFile& operator=(const RealFile&) = delete;

  int open(const std::string& path, int flags) {
    path_ = path;
    int out = 0;
    // The wrapped VFS fills in the file at mem_; the output flags are not used.
    int rc = g_real->xOpen(g_real, path_.c_str(), file(), flags, &out);
    open_ = rc == SQLITE_OK;
    return rc;
  }
  void close() {
    // Closes only after a successful open, so the destructor does nothing after an open that
    // failed.
    if (open_) file()->pMethods->xClose(file());
    open_ = false;
  }
  sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(mem_.data()); }
  const sqlite3_io_methods* io() { return file()->pMethods; }

 private:
  std::vector<unsigned char> mem_;
  std::string path_;  // the wrapped VFS keeps a pointer to the name while open
  bool open_ = false;
};

class Rekey {
 public:
  // Keeps its own copy of the new key, so the caller may wipe its copy.
  Rekey(CipherFile* f, const PageKey& new_key) : f_(f), st_(*f->state), new_key_(new_key) {}

  int run(std::string& error) {
    // lock_level follows this connection's own SQLite locks, and any level above NONE means a
    // statement or transaction is active.
    if (st_.lock_level != SQLITE_LOCK_NONE) {
      error = "le changement de clé doit se faire hors transaction";
      return SQLITE_ERROR;
    }
    // Climbs one level at a time to an EXCLUSIVE lock, which keeps other connections out for the
    // whole re-key.
    int rc = lock_waiting(f_->real, SQLITE_LOCK_SHARED);
    if (rc == SQLITE_OK) rc = lock_waiting(f_->real, SQLITE_LOCK_RESERVED);
    if (rc == SQLITE_OK) rc = lock_waiting(f_->real, SQLITE_LOCK_EXCLUSIVE);
    if (rc == SQLITE_OK) rc = rekey_locked(error);
    // Releases every level whatever the outcome. lock_level stays NONE because these calls bypass
    // x_lock.
    f_->real->pMethods->xUnlock(f_->real, SQLITE_LOCK_NONE);
    if (rc == SQLITE_BUSY && error.empty()) error = "la base est occupée";
    return rc;
  }

 private:
  int rekey_locked(std::string& error) {
    // Builds the codec for the current key first; its salt is reused for the new key.
    int rc = prepare_codec(st_, f_->real);
    if (rc != SQLITE_OK) return rc;
    // Uses SQLite's own journal name, so a journal left behind by a crash is one that SQLite finds
    // on the next open.
    const std::string journal_path = st_.path + "-journal";
    int exists = 0;
    rc = g_real->xAccess(g_real, journal_path.c_str(), SQLITE_ACCESS_EXISTS, &exists);
    if (rc != SQLITE_OK) return rc;
    // A hot journal from an interrupted transaction must be replayed under the current key before
    // any page changes.
    if (exists && journal_is_hot(journal_path)) {
      error = "une transaction interrompue doit d'abord être annulée";
      return SQLITE_BUSY;
    }
    sqlite3_int64 size = 0;
    rc = real_size(f_->real, &size);
    if (rc != SQLITE_OK) return rc;
    // Only whole pages count, so a 12288-byte file has 3.
    const auto pages = static_cast<std::uint32_t>(size / static_cast<sqlite3_int64>(kPageSize));
    auto new_codec = std::make_unique<PageCodec>(new_key_, st_.codec->salt());
    // An empty file has nothing to re-encrypt, and only the key changes.
    if (pages > 0) {
      rc = write_journal(journal_path, pages, error);
      if (rc != SQLITE_OK) return rc;
      rc = rewrite_pages(*new_codec, pages, error);
      if (rc != SQLITE_OK) return rc;  // the journal stays: the next opener rolls back
      // Deleting the journal is the commit point: until then, the old key's pages can be restored
      // from it.
      rc = g_real->xDelete(g_real, journal_path.c_str(), 1);
      if (rc != SQLITE_OK) return rc;
      fault_point(RekeyStep::JournalDeleted);
    }
    // The connection switches keys only after success, so any failure above leaves it reading with
    // the old key.
    st_.key = new_key_;
    st_.codec = std::move(new_codec);
    st_.forget_page1();
    return SQLITE_OK;
  }

  bool journal_is_hot(const std::string& path) {
    // A failure to open, size or read the journal counts as hot, which blocks the re-key.
    RealFile j;
    if (j.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_JOURNAL) != SQLITE_OK) return true;
    sqlite3_int64 size = 0;
    if (j.io()->xFileSize(j.file(), &size) != SQLITE_OK) return true;
    // An empty journal, or one whose first byte is zero, holds nothing to replay.
    if (size == 0) return false;
    std::uint8_t first = 0;
    if (j.io()->xRead(j.file(), &first, 1, 0) != SQLITE_OK) return true;
    return first != 0;
  }

  // Saves every page, under the old key, in a rollback journal that SQLite itself
  // replays if the process dies before the re-key commits.
  int write_journal(const std::string& path, std::uint32_t pages, std::string& error) {
    RealFile j;
    // The journal is created if needed, then truncated so that nothing from an earlier journal
    // remains.
    int rc = j.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_JOURNAL);
    if (rc != SQLITE_OK) return rc;
    rc = j.io()->xTruncate(j.file(), 0);
    if (rc != SQLITE_OK) return rc;

    std::uint32_t nonce = 0;
    // A random nonce seeds every record checksum.
    if (RAND_bytes(reinterpret_cast<std::uint8_t*>(&nonce), sizeof nonce) != 1) return SQLITE_IOERR;
    std::vector<std::uint8_t> header(kJournalHeaderSize, 0);
    // Magic and record count stay zero until every record is on disk: until
    // then the journal is not hot and the database is untouched.
    put_be32(&header[12], nonce);
    // Offsets 16, 20 and 24 hold the database size in pages, the sector size (here the header
    // size) and the page size.
    put_be32(&header[16], pages);
    put_be32(&header[20], static_cast<std::uint32_t>(kJournalHeaderSize));
    put_be32(&header[24], static_cast<std::uint32_t>(kPageSize));
    rc = j.io()->xWrite(j.file(), header.data(), static_cast<int>(header.size()), 0);
    if (rc != SQLITE_OK) return rc;
    fault_point(RekeyStep::JournalStarted);

    std::vector<std::uint8_t> record(kJournalRecordSize);
    // Each page is read and authenticated under the current key, so an unreadable page stops the
    // re-key before anything in the database is rewritten.
    for (std::uint32_t pgno = 1; pgno <= pages; ++pgno) {
      rc = read_page(f_, pgno, st_.page.data());
      if (rc == SQLITE_IOERR_SHORT_READ) rc = SQLITE_OK;
      if (rc != SQLITE_OK) {
        error = "page illisible avec la clé actuelle";
        return rc;
      }
      // Record offsets: page 3 is at 4096 + 2 * 4104 = 12304 and its image at 12308, which is 8 *
      // 1538 + 4, the form journal_read decrypts.
      const sqlite3_int64 off = static_cast<sqlite3_int64>(kJournalHeaderSize) +
                                static_cast<sqlite3_int64>(pgno - 1) * static_cast<sqlite3_int64>(kJournalRecordSize);
      put_be32(record.data(), pgno);
      // The image is encrypted under the current key together with its file offset, as
      // journal_write does for SQLite's own journals.
      if (!st_.codec->encrypt_journal_image(static_cast<std::uint64_t>(off + 4), st_.page.data(), record.data() + 4)) {
        return SQLITE_IOERR_WRITE;
      }
      std::uint32_t cksum = nonce;
      // The journal's record checksum: the nonce plus every 200th byte, from the end.
      for (int i = static_cast<int>(kPageSize) - 200; i > 0; i -= 200) cksum += st_.page[static_cast<std::size_t>(i)];
      put_be32(record.data() + 4 + kPageSize, cksum);
      rc = j.io()->xWrite(j.file(), record.data(), static_cast<int>(record.size()), off);
      if (rc != SQLITE_OK) return rc;
      fault_point(RekeyStep::JournalRecordWritten, pgno);
    }
    // Records are synced before the magic is written, and the header is synced after it, so a
    // valid header never points to records that are not yet on disk.
    rc = j.io()->xSync(j.file(), SQLITE_SYNC_FULL);
    if (rc != SQLITE_OK) return rc;
    std::uint8_t valid[12];
    std::memcpy(valid, kJournalMagic, sizeof kJournalMagic);
    put_be32(valid + 8, pages);
    // Writes the magic and the record count at offset 0, which makes the journal hot.
    rc = j.io()->xWrite(j.file(), valid, sizeof valid, 0);
    if (rc == SQLITE_OK) rc = j.io()->xSync(j.file(), SQLITE_SYNC_FULL);
    if (rc != SQLITE_OK) return rc;
    fault_point(RekeyStep::JournalCommitted);
    return SQLITE_OK;
  }

  int rewrite_pages(PageCodec& new_codec, std::uint32_t pages, std::string& error) {
    for (std::uint32_t pgno = 1; pgno <= pages; ++pgno) {
      // read_page still decrypts with the old codec, because st_.codec changes only after the
      // journal is deleted.
      int rc = read_page(f_, pgno, st_.page.data());
      if (rc == SQLITE_IOERR_SHORT_READ) rc = SQLITE_OK;
      if (rc != SQLITE_OK) {
        error = "page illisible avec la clé actuelle";
        return rc;
      }
      if (!new_codec.encrypt_page(pgno, st_.page.data(), st_.raw.data())) return SQLITE_IOERR_WRITE;
      const sqlite3_int64 off = static_cast<sqlite3_int64>(pgno - 1) * static_cast<sqlite3_int64>(kPageSize);
      // Each page is overwritten in place at its own offset.
      rc = f_->real->pMethods->xWrite(f_->real, st_.raw.data(), static_cast<int>(kPageSize), off);
      if (rc != SQLITE_OK) return rc;
      fault_point(RekeyStep::PageRewritten, pgno);
    }
    // The database must be durable before the journal is deleted.
    int rc = f_->real->pMethods->xSync(f_->real, SQLITE_SYNC_FULL);
    if (rc == SQLITE_OK) fault_point(RekeyStep::DatabaseSynced);
    return rc;
  }

  CipherFile* f_;
  CipherState& st_;
  PageKey new_key_;
};

int handle_pragma(CipherFile* f, char** args) {
  const char* name = args[1];
  const char* value = args[2];
  CipherState& st = *f->state;
  if (name == nullptr) return SQLITE_NOTFOUND;

  if (iequals(name, "key")) {
    auto key = parse_raw_key(value);
    if (!key) return pragma_result(args, SQLITE_ERROR, "clé invalide : 64 chiffres hexadécimaux attendus sous la forme x'...'");
    set_key(st, *key);
    // set_key keeps its own copy, so this one is wiped.
    secure_wipe(key->data(), key->size());
    return pragma_result(args, SQLITE_OK, "ok");
  }
  if (iequals(name, "rekey")) {
    // A re-key needs the current key to read the pages.
    if (!st.has_key) return pragma_result(args, SQLITE_ERROR, "aucune clé n'est définie");
    auto key = parse_raw_key(value);
    if (!key) return pragma_result(args, SQLITE_ERROR, "clé invalide : 64 chiffres hexadécimaux attendus sous la forme x'...'");
    std::string error;
    Rekey rekey(f, *key);
    // Wiped at once, since rekey holds its own copy.
    secure_wipe(key->data(), key->size());
    const int rc = rekey.run(error);
    if (rc != SQLITE_OK) {
      // An error with no text of its own is described by SQLite's message for the code.
      if (error.empty()) error = sqlite3_errstr(rc);
      return pragma_result(args, SQLITE_ERROR, ("changement de clé impossible : " + error).c_str());
    }
    return pragma_result(args, SQLITE_OK, "ok");
  }
  if (iequals(name, "kdf_iter")) {
    if (value == nullptr) return pragma_result(args, SQLITE_OK, "256000");
    char* end = nullptr;
    const long iter = std::strtol(value, &end, 10);
    // The value must be a whole decimal number of at least 1, and it is then ignored.
    if (end == value || *end != '\0' || iter < 1) return pragma_result(args, SQLITE_ERROR, "kdf_iter invalide");
    return SQLITE_OK;  // raw keys are used as they are
  }
  if (iequals(name, "cipher_hmac_algorithm")) {
    if (value == nullptr) return pragma_result(args, SQLITE_OK, "HMAC_SHA512");
    if (!iequals(value, "HMAC_SHA512")) return pragma_result(args, SQLITE_ERROR, "seul HMAC_SHA512 est pris en charge");
    return SQLITE_OK;
  }
  if (iequals(name, "cipher_kdf_algorithm")) {
    if (value == nullptr) return pragma_result(args, SQLITE_OK, "PBKDF2_HMAC_SHA512");
    if (!iequals(value, "PBKDF2_HMAC_SHA512")) {
      return pragma_result(args, SQLITE_ERROR, "seul PBKDF2_HMAC_SHA512 est pris en charge");
    }
    return SQLITE_OK;
  }
  if (iequals(name, "cipher_page_size")) {
    if (value == nullptr) return pragma_result(args, SQLITE_OK, "4096");
    if (std::string_view(value) != "4096") return pragma_result(args, SQLITE_ERROR, "seule la taille de page 4096 est prise en charge");
    return SQLITE_OK;
  }
  return SQLITE_NOTFOUND;
}

// ---------------------------------------------------------------------------
// io methods

int x_close(sqlite3_file* file) {
  CipherFile* f = as_cipher(file);
  // The real file's pMethods is null if its open failed.
  int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  if (f->kind == FileKind::Main) {
    // Only the Main file frees the state; its journal merely borrows it.
    std::unique_ptr<CipherState> owned(f->state);  // wipes the key
  }
  f->state = nullptr;
  return rc;
}

int x_read(sqlite3_file* file, void* buf, int amt, sqlite3_int64 off) {
  CipherFile* f = as_cipher(file);
  switch (f->kind) {
    case FileKind::Main: return main_read(f, buf, amt, off);
    case FileKind::Journal: return journal_read(f, buf, amt, off);
    case FileKind::Plain: break;
  }
  // Plain files pass straight through.
  return f->real->pMethods->xRead(f->real, buf, amt, off);
}

int x_write(sqlite3_file* file, const void* buf, int amt, sqlite3_int64 off) {
  CipherFile* f = as_cipher(file);
  switch (f->kind) {
    case FileKind::Main: return main_write(f, buf, amt, off);
    case FileKind::Journal: return journal_write(f, buf, amt, off);
    case FileKind::Plain: break;
  }
  return f->real->pMethods->xWrite(f->real, buf, amt, off);
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
  CipherFile* f = as_cipher(file);
  return f->real->pMethods->xTruncate(f->real, size);
}

int x_sync(sqlite3_file* file, int flags) {
  CipherFile* f = as_cipher(file);
  return f->real->pMethods->xSync(f->real, flags);
}

int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
  CipherFile* f = as_cipher(file);
  return f->real->pMethods->xFileSize(f->real, size);
}

int x_lock(sqlite3_file* file, int level) {
  CipherFile* f = as_cipher(file);
  int rc = f->real->pMethods->xLock(f->real, level);
  // Tracked for the Main file so Rekey can tell whether SQLite is using the database.
  if (rc == SQLITE_OK && f->kind == FileKind::Main) f->state->lock_level = level;
  return rc;
}

int x_unlock(sqlite3_file* file, int level) {
  CipherFile* f = as_cipher(file);
  int rc = f->real->pMethods->xUnlock(f->real, level);
  if (rc == SQLITE_OK && f->kind == FileKind::Main) f->state->lock_level = level;
  return rc;
}

int x_check_reserved(sqlite3_file* file, int* out) {
  CipherFile* f = as_cipher(file);
  return f->real->pMethods->xCheckReservedLock(f->real, out);
}

int x_file_control(sqlite3_file* file, int op, void* arg) {
  CipherFile* f = as_cipher(file);
  if (op == SQLITE_FCNTL_PRAGMA && f->kind == FileKind::Main) {
    int rc = handle_pragma(f, static_cast<char**>(arg));
    if (rc != SQLITE_NOTFOUND) return rc;
  }
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

int x_sector_size(sqlite3_file* file) {
  CipherFile* f = as_cipher(file);
  return f->real->pMethods->xSectorSize(f->real);
}

int x_device_characteristics(sqlite3_file* file) {
  CipherFile* f = as_cipher(file);
  // Batch-atomic writes would bypass the journal's page images; keep the
  // classic rollback journal.
  return f->real->pMethods->xDeviceCharacteristics(f->real) & ~SQLITE_IOCAP_BATCH_ATOMIC;
}

// Version 1: no shared memory (so no WAL) and no memory mapping, since both
// would hand SQLite the file's bytes without passing through the codec.
const sqlite3_io_methods kIoMethods = {
    1,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// ---------------------------------------------------------------------------
// vfs methods

constexpr int kTempFileKinds = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL |
                               SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_WAL;

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  CipherFile* f = as_cipher(file);
  // pMethods stays null until success, so SQLite does not call x_close on a file that failed to
  // open.
  f->base.pMethods = nullptr;
  f->state = nullptr;
  f->db = nullptr;
  // The real file sits right after this struct, in the block sized by szOsFile at registration.
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->real->pMethods = nullptr;

  // Temporary files would hold plaintext: connections keep them in memory.
  if ((flags & kTempFileKinds) != 0 || name == nullptr) return SQLITE_CANTOPEN;

  FileKind kind = FileKind::Plain;
  CipherState* state = nullptr;
  CipherFile* db_file = nullptr;
  std::unique_ptr<CipherState> owned;
  if (flags & SQLITE_OPEN_MAIN_DB) {
    kind = FileKind::Main;
    owned = std::make_unique<CipherState>();
    owned->path = name;
    state = owned.get();
  } else if (flags & SQLITE_OPEN_MAIN_JOURNAL) {
    // Looks up the database file that owns this journal. It must be one of this VFS's Main files,
    // because the journal shares its state.
    sqlite3_file* db = sqlite3_database_file_object(name);
    if (db == nullptr || db->pMethods != &kIoMethods || as_cipher(db)->kind != FileKind::Main) return SQLITE_CANTOPEN;
    kind = FileKind::Journal;
    db_file = as_cipher(db);
    state = db_file->state;
  }

  int rc = g_real->xOpen(g_real, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    // The real VFS may leave pMethods set after a failed open, so the real file is closed here.
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    f->real->pMethods = nullptr;
    return rc;
  }
  f->kind = kind;
  f->state = state;
  f->db = db_file;
  // The file now owns the state, and x_close frees it.
  owned.release();
  f->base.pMethods = &kIoMethods;
  return SQLITE_OK;
}

int x_delete(sqlite3_vfs*, const char* name, int sync_dir) { return g_real->xDelete(g_real, name, sync_dir); }
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_real->xFullPathname(g_real, name, n, out);
}
// Extension loading is refused, and no library is ever opened.
void* x_dl_open(sqlite3_vfs*, const char*) { return nullptr; }
void x_dl_error(sqlite3_vfs*, int n, char* out) {
  if (n > 0) sqlite3_snprintf(n, out, "extensions non prises en charge");
}
void (*x_dl_sym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void x_dl_close(sqlite3_vfs*, void*) {}
int x_randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int x_sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int x_current_time(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int x_get_last_error(sqlite3_vfs*, int n, char* out) {
  return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  // Otherwise falls back to xCurrentTime, a Julian day number, converted to milliseconds:
  // 2460000.5 days gives 212544043200000.
  if (g_real->iVersion >= 2 && g_real->xCurrentTimeInt64) return g_real->xCurrentTimeInt64(g_real, out);
  double now = 0;
  int rc = g_real->xCurrentTime(g_real, &now);
  *out = static_cast<sqlite3_int64>(now * 86400000.0);
  return rc;
}

}  // namespace

const char* register_cipher_vfs() {
  static std::once_flag once;
  // Runs once per process; later calls only return the name.
  std::call_once(once, [] {
    // The default VFS at the first call is the one that gets wrapped.
    g_real = sqlite3_vfs_find(nullptr);
    // Version 2 adds xCurrentTimeInt64.
    g_vfs.iVersion = 2;
    // Each file block holds a CipherFile followed by the real VFS's file.
    g_vfs.szOsFile = static_cast<int>(sizeof(CipherFile)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = kCipherVfsName;
    g_vfs.xOpen = x_open;
    g_vfs.xDelete = x_delete;
    g_vfs.xAccess = x_access;
    g_vfs.xFullPathname = x_full_pathname;
    g_vfs.xDlOpen = x_dl_open;
    g_vfs.xDlError = x_dl_error;
    g_vfs.xDlSym = x_dl_sym;
    g_vfs.xDlClose = x_dl_close;
    g_vfs.xRandomness = x_randomness;
    g_vfs.xSleep = x_sleep;
    g_vfs.xCurrentTime = x_current_time;
    g_vfs.xGetLastError = x_get_last_error;
    g_vfs.xCurrentTimeInt64 = x_current_time_int64;
    // Registered without becoming the default, so connections select it by name.
    sqlite3_vfs_register(&g_vfs, 0);
  });
  return kCipherVfsName;
}

// Stored atomically and used from the next fault_point on.
void set_rekey_fault_hook(RekeyFaultHook hook) { g_rekey_hook.store(hook); }

}  // namespace qs::vault
