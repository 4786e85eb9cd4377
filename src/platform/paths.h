// Where the program keeps things on each platform. Every platform difference in
// locations lives here.
#pragma once

#include <filesystem>
#include <string>

namespace qs::platform {

// The per-user, non-roaming application data folder for `app_name`, with no
// vendor level: ~/Library/Application Support/<app> on macOS,
// %LOCALAPPDATA%\<app> on Windows, $XDG_DATA_HOME/<app> (default
// ~/.local/share/<app>) elsewhere. Not created.
std::filesystem::path user_data_dir(const std::string& app_name);

// The user's home folder (the profile folder on Windows).
std::filesystem::path home_dir();

// The user's Downloads folder: "Downloads" in the folder named by
// USERPROFILE on Windows, in the home folder elsewhere. Neither created nor
// tested. Thread-safe (reads the environment only).
std::filesystem::path downloads_dir();

}  // namespace qs::platform
