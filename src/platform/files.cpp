/*
 * Implements the write-then-rename replacement with each platform's own calls. The temporary file
 * is written in full and flushed before it is renamed over the target, and on POSIX the containing
 * directory is then synced so the rename itself survives a crash. Errors are thrown as
 * std::runtime_error naming the file and, on POSIX, giving the strerror text.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qs::platform {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.filename().string() + " : " + std::strerror(errno));
}

}  // namespace

#ifdef _WIN32

void replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& tmp,
                             std::string_view content) {
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("écriture impossible de " + tmp.filename().string());
  DWORD written = 0;
  const BOOL ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                  written == content.size() && FlushFileBuffers(h);
  CloseHandle(h);
  if (!ok) throw std::runtime_error("écriture impossible de " + tmp.filename().string());
  if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw std::runtime_error("remplacement impossible de " + target.filename().string());
  }
}

void sync_directory(const std::filesystem::path&) {
  // MoveFileEx with MOVEFILE_WRITE_THROUGH already made the rename durable.
}

#else

void replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& tmp,
                             std::string_view content) {
  // Mode 0600 applies only when the file is created; O_TRUNC empties any temporary file already
  // present.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("écriture impossible de", tmp);
  std::size_t done = 0;
  while (done < content.size()) {
    // write may accept fewer bytes than asked, so the loop continues from done; a call interrupted
    // by a signal is retried.
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      fail("écriture impossible de", tmp);
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync before rename ensures the data is on disk before the name points at it.
  if (::fsync(fd) != 0) {
    ::close(fd);
    fail("écriture impossible de", tmp);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), target.c_str()) != 0) fail("remplacement impossible de", target);
  sync_directory(target.parent_path());
}

void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

#endif

}  // namespace qs::platform
