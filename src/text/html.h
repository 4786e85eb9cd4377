// Text placed into HTML markup.
#pragma once

#include <string>

namespace qs::text {

// `text` with &, <, >, " and ' replaced by their character references.
std::string html_escape(const std::string& text);

}  // namespace qs::text
