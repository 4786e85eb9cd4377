// Writing a finished document to disk, and paths from UTF-8 text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qs::documents {

// Writes `bytes` to `path`, replacing a file of that name. The folder is
// neither created nor tested beforehand: when it is missing, or the file
// cannot be written, throws std::runtime_error whose what() is a French
// sentence naming the folder or the file; a file left half-written is
// removed. Safe from any thread for distinct paths.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The path named by UTF-8 text, on every platform.
std::filesystem::path path_from_utf8(std::string_view text);

// A path as UTF-8 text, on every platform.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace qs::documents
