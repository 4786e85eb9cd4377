/*
 * Builds per-platform locations from environment variables, falling back step by step. Each path
 * comes from its variable when that is set and non-empty, otherwise from the home folder, which
 * itself falls back to the current directory.
 */
#include "platform/paths.h"

#include <cstdlib>

namespace qs::platform {

namespace {

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path home_dir() {
#ifdef _WIN32
  if (auto p = env_path("USERPROFILE"); !p.empty()) return p;
#endif
  if (auto p = env_path("HOME"); !p.empty()) return p;
  return std::filesystem::current_path();
}

// home_dir() reads USERPROFILE first on Windows and HOME elsewhere.
std::filesystem::path downloads_dir() { return home_dir() / "Downloads"; }

std::filesystem::path user_data_dir(const std::string& app_name) {
#if defined(_WIN32)
  auto base = env_path("LOCALAPPDATA");
  if (base.empty()) base = home_dir() / "AppData" / "Local";
  return base / app_name;
#elif defined(__APPLE__)
  return home_dir() / "Library" / "Application Support" / app_name;
#else
  auto base = env_path("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require, so
  // XDG_DATA_HOME=data still gives ~/.local/share.
  if (base.empty() || !base.is_absolute()) base = home_dir() / ".local" / "share";
  return base / app_name;
#endif
}

}  // namespace qs::platform
