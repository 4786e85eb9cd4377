// Helpers shared by the encrypted-database tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qs::test {

// Two distinct 64-digit hex keys: kBasicKey opens the reference fixture, and kOtherKey serves as a
// second, different key.
inline constexpr const char* kBasicKey = "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe";
inline constexpr const char* kOtherKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

inline std::filesystem::path fixtures_dir() {
  // When the QS_FIXTURES_DIR environment variable is set, it overrides the path compiled in under
  // the same name.
  if (const char* env = std::getenv("QS_FIXTURES_DIR")) return env;
  return QS_FIXTURES_DIR;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // trunc makes the new bytes replace the file's content instead of overlaying it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool contains(const std::vector<std::uint8_t>& hay, const std::string& needle) {
  // Byte-wise substring search, used to look for a plain-text marker inside encrypted files.
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Copies a fixture to `dir` and makes the copy writable.
inline std::filesystem::path copy_fixture(const std::filesystem::path& relative, const std::filesystem::path& dir) {
  auto target = dir / relative.filename();
  // The recursive copy lets a fixture be either a single file or a folder.
  std::filesystem::copy(fixtures_dir() / relative, target, std::filesystem::copy_options::recursive);
  if (std::filesystem::is_directory(target)) {
    // The copy may carry the fixture's permissions, so the folder gets owner read, write and
    // search, and every entry or single file gets owner write, letting tests change them.
    std::filesystem::permissions(target, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    for (auto& entry : std::filesystem::recursive_directory_iterator(target)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
  } else {
    std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  return target;
}

}  // namespace qs::test
