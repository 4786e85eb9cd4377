/*
 * Converts between paths and UTF-8 text, and writes a finished document in binary. A failure
 * becomes a French message that tells a missing folder apart from other failures.
 */
#include "documents/output_file.h"

#include <fstream>
#include <stdexcept>

namespace qs::documents {

std::filesystem::path path_from_utf8(std::string_view text) {
  // Going through std::u8string makes the bytes read as UTF-8 whatever the platform's narrow
  // encoding is.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::error_code ec;
    // An error while testing the folder (ec set) counts as a missing folder.
    if (!std::filesystem::is_directory(path.parent_path(), ec)) {
      throw std::runtime_error("Le dossier « " + path_to_utf8(path.parent_path()) + " » n'existe pas");
    }
    throw std::runtime_error("Impossible de créer le fichier « " + path_to_utf8(path) + " »");
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches write errors that only show at
  // flush.
  out.close();
  if (!out) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // no half-written document is left behind
    throw std::runtime_error("Impossible d'écrire le fichier « " + path_to_utf8(path) + " »");
  }
}

}  // namespace qs::documents
