// Reading the program's version history (CHANGELOG.md).
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace qs::routes {

// The versions of a changelog text, in file order. Each is an object with
// `version`, `date` (as written, YYYY-MM-DD) and `entries`: the lists of entry
// texts under "Added", "Changed", "Fixed", "Removed" and "Other", in that
// order, only those that received an entry. A version section starts with
// "## [version] - YYYY-MM-DD"; sections without such a date are skipped.
// Entries are lines starting with "-": "- Added: text" (any letter case;
// "Change" is filed under "Changed"), other "- text" lines under "Other".
// Throws std::runtime_error when the text is not valid UTF-8.
nlohmann::ordered_json parse_changelog(std::string_view text);

}  // namespace qs::routes
