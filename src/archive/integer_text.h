// Integers typed in forms, read the way the archive and settings forms read
// them: surrounding blanks allowed, an optional sign, decimal digits only.
#pragma once

#include <optional>
#include <string_view>

namespace qs::archive {

// The integer written in `text`, or nullopt when it is not one ("", "abc",
// "30.5", "1e3"). Values beyond the range of long long saturate at its limits,
// so they stay integers that range checks then refuse.
std::optional<long long> parse_integer(std::string_view text);

}  // namespace qs::archive
