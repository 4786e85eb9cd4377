// Turning typed names into safe ASCII file names (vault folders, archive names).
#pragma once

#include <string>
#include <string_view>

namespace qs::text {

// The file-name sanitiser: compatibility decomposition (NFKD) with every
// non-ASCII character dropped ("é" becomes "e"), path separators as spaces,
// runs of white space joined by "_", only ASCII letters, digits, "_", "." and
// "-" kept, "." and "_" removed at both ends; on Windows a reserved device name
// gets a leading "_". May return an empty string.
std::string secure_filename(std::string_view name);

// True when `name` is one or more ASCII letters, digits, "_", "-" or ".".
bool is_valid_vault_name(std::string_view name);

// The vault folder name for `name`: secure_filename, trimmed, or "" when that
// is empty or not a valid vault name.
std::string sanitize_vault_dir(std::string_view name);

}  // namespace qs::text
