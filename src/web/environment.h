// How the program runs: packaged (installed layout) or development, where its
// resource folder is, and its environment file.
#pragma once

#include <filesystem>
#include <string>

namespace qs::web {

enum class RunMode { Development, Packaged };

// Packaged when the resource folder beside the program carries the mark that
// `cmake --install` puts there; development otherwise. Decided once.
RunMode run_mode();
const char* run_mode_name(RunMode mode);

// The resource folder: templates/, static/, VERSION, CHANGELOG.md.
// QUILLSTONE_RESOURCES, when set, takes precedence (tests).
std::filesystem::path resource_dir();

// The environment file: `.env.app` beside the installed program when packaged,
// `.env` in the current folder in development.
std::filesystem::path env_file_path();

// Adds the NAME=value lines of `path` to the process environment without
// replacing variables already set. A missing file is not an error. Blank lines
// and lines starting with # are skipped; values may be quoted.
void load_env_file(const std::filesystem::path& path);

// The module set-up that runs once before create_app(): environment file,
// data directory (created and logged).
void setup_modules();

// The version text: the content of VERSION in the resource folder, trimmed;
// "unknown" when the file does not exist. Read at every call.
std::string get_version();

}  // namespace qs::web
