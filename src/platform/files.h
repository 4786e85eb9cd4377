// File operations whose durability depends on the platform.
#pragma once

#include <filesystem>
#include <string_view>

namespace qs::platform {

// Writes `content` to `tmp`, flushes it to disk, then renames it over `target`
// in one step, so a reader sees the old file or the new one, never a part.
// On failure `target` is untouched and std::filesystem::filesystem_error or
// std::runtime_error is thrown.
void replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& tmp,
                             std::string_view content);

// Makes a rename or a creation in `dir` durable. Best effort: errors are ignored.
void sync_directory(const std::filesystem::path& dir);

}  // namespace qs::platform
