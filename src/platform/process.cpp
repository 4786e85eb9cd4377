/*
 * Process-level helpers: finding the running executable's folder through each platform's own
 * mechanism, setting an environment variable only when it is absent, and tuning glibc's allocator.
 */
#include "platform/process.h"

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace qs::platform {

std::filesystem::path executable_dir() {
#if defined(_WIN32)
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A return equal to the buffer size means the path was cut short, so the buffer doubles and
    // the call repeats.
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n)).parent_path();
    buf.resize(buf.size() * 2);
  }
#elif defined(__APPLE__)
  uint32_t size = 0;
  // The first call, made with no buffer, fails and stores the needed size, terminating zero
  // included.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buf(size);
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::filesystem::current_path();
  return std::filesystem::weakly_canonical(buf.data()).parent_path();
#else
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return p.parent_path();
#endif
}

void set_env_if_unset(const std::string& name, const std::string& value) {
  // A variable set to an empty value counts as set and is left alone.
  if (std::getenv(name.c_str()) != nullptr) return;
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 0);
#endif
}

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  // Fixed thresholds also stop the allocator from serving each large page
  // text with a fresh mapping of its own.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

}  // namespace qs::platform
