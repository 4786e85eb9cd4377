/*
 * Locates the program's resources and settings according to how the program is run. run_mode
 * decides once whether the program is packaged or run from the sources, by looking for a marker
 * file in the app folder beside the executable. resource_dir and env_file_path choose their paths
 * from that mode. load_env_file reads KEY=value lines into the environment without overriding
 * variables that are already set, and setup_modules runs it before preparing the vaults folder.
 */
#include "web/environment.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/process.h"
#include "vault/store.h"

#ifndef QS_SOURCE_APP_DIR
// Default resource path, relative to the current directory, unless the build defines
// QS_SOURCE_APP_DIR.
#define QS_SOURCE_APP_DIR "app"
#endif

namespace qs::web {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackagedMark = ".packaged";

fs::path installed_app_dir() { return platform::executable_dir() / "app"; }

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

}  // namespace

RunMode run_mode() {
  // Computed on the first call and held in a function-local static, so the marker is checked once
  // per process. The error_code form turns a file-system failure into Development.
  static const RunMode mode = [] {
    std::error_code ec;
    return fs::exists(installed_app_dir() / kPackagedMark, ec) ? RunMode::Packaged : RunMode::Development;
  }();
  return mode;
}

const char* run_mode_name(RunMode mode) { return mode == RunMode::Packaged ? "packagé" : "développement"; }

fs::path resource_dir() {
  // A non-empty QUILLSTONE_RESOURCES overrides both modes; an empty one is ignored.
  if (const char* env = std::getenv("QUILLSTONE_RESOURCES"); env && *env) return env;
  if (run_mode() == RunMode::Packaged) return installed_app_dir();
  return QS_SOURCE_APP_DIR;
}

fs::path env_file_path() {
  if (run_mode() == RunMode::Packaged) return platform::executable_dir() / ".env.app";
  // In development the .env file is looked up in the current working directory.
  return fs::current_path() / ".env";
}

void load_env_file(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // A shell-style "export " prefix is dropped, so "export A=1" sets A.
    if (line.rfind("export ", 0) == 0) line = trim(line.substr(7));
    const auto eq = line.find('=');
    // Lines without "=", or with nothing before it, are skipped.
    if (eq == std::string::npos || eq == 0) continue;
    const std::string name = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // One pair of matching surrounding quotes is removed, so "a b" in quotes gives a b. Quotes
    // that do not match stay.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // Values already in the environment take precedence over the file.
    platform::set_env_if_unset(name, value);
  }
}

void setup_modules() {
  load_env_file(env_file_path());
  vault::ensure_vaults_dir();
  std::cout << "Dossier des données persistantes :\n" << vault::vaults_dir().string() << std::endl;
}

std::string get_version() {
  std::ifstream in(resource_dir() / "VERSION", std::ios::binary);
  // A missing VERSION file gives "unknown" instead of failing the page.
  if (!in) return "unknown";
  std::ostringstream content;
  content << in.rdbuf();
  // Surrounding whitespace, such as a trailing newline, is trimmed.
  return trim(content.str());
}

}  // namespace qs::web
