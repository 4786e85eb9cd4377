/*
 * Creates a folder under the system temporary directory, drawing random names until one can be
 * created, and removes it with all its contents on destruction, ignoring any error.
 */
#include "support/temp_dir.h"

#include <random>
#include <string>

namespace qs::test {

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / ("quillstone-test-" + std::to_string(rd()) + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qs::test
