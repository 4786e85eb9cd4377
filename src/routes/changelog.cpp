/*
 * Turns a changelog text into a JSON list of versions. After a UTF-8 check, the text is cut into
 * blocks at each section heading, and a block is kept only when its first line gives a version and
 * a date. Its bullet lines are then sorted under a tag, and the tags are written out in a fixed
 * order, leaving out any tag with no entries.
 */
#include "routes/changelog.h"

#include <unicode/utf8.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/unicode.h"

namespace qs::routes {

namespace {

// U8_NEXT moves i past one code point and sets c to a negative value on an ill-formed sequence, so
// the first bad byte ends the check with false.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// The text cut before every line that starts a section ("\n## [").
std::vector<std::string> blocks(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each cut falls just after the newline, so every later block starts with "## [". The first
  // block holds whatever comes before the first heading: "intro\n## [1.0]..." gives "intro" and
  // "## [1.0]...".
  for (std::size_t pos = text.find("\n## ["); pos != std::string_view::npos; pos = text.find("\n## [", pos + 1)) {
    out.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  out.emplace_back(text.substr(start));
  return out;
}

std::string tag_name(std::string word) {
  word = text::to_lower(word);
  if (word == "change") return "Changed";
  // The regex alternation makes sure the word is never empty here, so "ADDED" or "added" both
  // become "Added".
  word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

}  // namespace

nlohmann::ordered_json parse_changelog(std::string_view text) {
  if (!valid_utf8(text)) throw std::runtime_error("CHANGELOG.md n'est pas un texte UTF-8 valide");
  static const std::regex header(R"(^## \[([^\]]+)\]\s*-\s*(\d{4}-\d{2}-\d{2}))");
  static const std::regex tagged(R"(^-\s*(Added|Changed|Fixed|Removed|Change):\s*(.*))", std::regex::icase);
  static const std::regex other(R"(^-\s+\S)");
  static const std::regex other_prefix(R"(^-\s+)");
  static const char* const order[] = {"Added", "Changed", "Fixed", "Removed", "Other"};

  nlohmann::ordered_json versions = nlohmann::ordered_json::array();
  for (const std::string& block : blocks(text)) {
    std::smatch m;
    // With match_continuous the heading must start the block, so the intro block and headings
    // without a YYYY-MM-DD date are skipped.
    if (!std::regex_search(block, m, header, std::regex_constants::match_continuous)) continue;
    std::map<std::string, std::vector<std::string>> found;
    std::size_t pos = 0;
    // Using <= also reads a last line that has no newline; pos ends at size + 1, which stops the
    // loop.
    while (pos <= block.size()) {
      auto end = block.find('\n', pos);
      if (end == std::string::npos) end = block.size();
      const std::string line = block.substr(pos, end - pos);
      pos = end + 1;
      std::smatch e;
      if (std::regex_search(line, e, tagged, std::regex_constants::match_continuous)) {
        found[tag_name(e[1].str())].push_back(text::strip(e[2].str()));
      } else if (std::regex_search(line, other, std::regex_constants::match_continuous)) {
        const std::string item = text::strip(std::regex_replace(line, other_prefix, "", std::regex_constants::format_first_only));
        if (!item.empty()) found["Other"].push_back(item);
      }
    }
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    for (const char* tag : order) {
      // Output follows the order array rather than the map's alphabetical order.
      if (found.count(tag) && !found[tag].empty()) entries[tag] = found[tag];
    }
    versions.push_back({{"version", m[1].str()}, {"date", m[2].str()}, {"entries", entries}});
  }
  return versions;
}

}  // namespace qs::routes
