/*
 * Turns arbitrary text into ASCII file and folder names. secure_filename runs nfkd_ascii and turns
 * path separators into spaces. It then splits on white space, joins the words with "_", keeps only
 * letters, digits, "_", "." and "-", and trims "." and "_" at both ends, with a Windows-only
 * prefix for device names. sanitize_vault_dir passes that result through is_valid_vault_name and
 * returns "" for anything that fails.
 */
#include "text/filename.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace qs::text {

namespace {

// After NFKD an accented letter becomes a base letter plus combining marks, whose UTF-8 bytes are
// all ≥ 0x80 and are dropped. So "é" keeps "e", while a character with no ASCII decomposition
// vanishes. Either ICU failure throws std::runtime_error.
std::string nfkd_ascii(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("normalisation Unicode indisponible");
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  const icu::UnicodeString decomposed = nfkd->normalize(input, status);
  if (U_FAILURE(status)) throw std::runtime_error("normalisation Unicode impossible");
  std::string utf8;
  decomposed.toUTF8String(utf8);
  std::string ascii;
  for (char c : utf8) {
    if (static_cast<unsigned char>(c) < 0x80) ascii += c;
  }
  return ascii;
}

// White space as a split on white space sees it in ASCII, including the
// information separators 0x1c to 0x1f.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

bool is_kept(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

#ifdef _WIN32
// Compares the part before the first "." in upper case, so "con.txt" and "Lpt1" both match.
bool is_reserved_device(const std::string& stem) {
  static const std::array<const char*, 22> names = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  std::string upper = stem;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::find(names.begin(), names.end(), upper) != names.end();
}
#endif

}  // namespace

std::string secure_filename(std::string_view name) {
  std::string s = nfkd_ascii(name);
  for (auto& c : s) {
#ifdef _WIN32
    if (c == '/' || c == '\\') c = ' ';
#else
    if (c == '/') c = ' ';
#endif
  }
  std::vector<std::string> words;
  std::string word;
  for (char c : s) {
    if (is_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  std::string joined;
  // Words are joined before the filtering, so a word made only of dropped characters still leaves
  // its separators: "a ! b" becomes "a_!_b" and then "a__b".
  for (std::size_t i = 0; i < words.size(); ++i) joined += (i ? "_" : "") + words[i];
  std::string kept;
  for (char c : joined) {
    if (is_kept(c)) kept += c;
  }
  const auto first = kept.find_first_not_of("._");
  // Text left with only "." and "_", such as "...", gives "".
  if (first == std::string::npos) return "";
  const auto last = kept.find_last_not_of("._");
  kept = kept.substr(first, last - first + 1);
#ifdef _WIN32
  if (!kept.empty() && is_reserved_device(kept.substr(0, kept.find('.')))) kept = "_" + kept;
#endif
  return kept;
}

bool is_valid_vault_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 && (std::isalnum(u) || c == '_' || c == '-' || c == '.');
  });
}

std::string sanitize_vault_dir(std::string_view name) {
  std::string s = secure_filename(name);
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
  // An empty result fails is_valid_vault_name, so it also comes back as "".
  return is_valid_vault_name(s) ? s : "";
}

}  // namespace qs::text
