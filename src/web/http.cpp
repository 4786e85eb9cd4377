/*
 * Lookups in a parsed request, response builders and the percent-encoding used for URLs and form
 * bodies. Headers live in a multimap ordered by CaseInsensitiveLess, so a lookup for "host" finds
 * "Host".
 */
#include "web/http.h"

#include "text/html.h"

#include <algorithm>
#include <cctype>

namespace qs::web {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Bytes are lowered as unsigned char before tolower, so "Content-Type" and "content-type" are
    // the same key and negative char values never reach tolower.
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::string Request::header(const std::string& name) const {
  auto it = headers.find(name);
  // A missing header and an empty one both give the empty string.
  return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> Request::arg(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Request::form_get(const std::string& name) const {
  auto it = form.find(name);
  if (it == form.end()) return std::nullopt;
  return it->second;
}

std::string Request::form_value(const std::string& name, const std::string& fallback) const {
  return form_get(name).value_or(fallback);
}

std::vector<std::string> Request::form_list(const std::string& name) const {
  std::vector<std::string> out;
  auto [first, last] = form.equal_range(name);
  // equal_range on a multimap yields the values in insertion order, so repeated fields such as
  // checkboxes come back in the order parsed.
  for (auto it = first; it != last; ++it) out.push_back(it->second);
  return out;
}

const UploadedFile* Request::file(const std::string& name) const {
  auto it = files.find(name);
  return it == files.end() ? nullptr : &it->second;
}

bool Request::is_json() const {
  const std::string type = header("Content-Type");
  // A prefix test, so "application/json; charset=utf-8" also counts.
  return type.rfind("application/json", 0) == 0;
}

nlohmann::json Request::json() const {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    // Only parse errors become BadRequest, which the frame answers with a 400.
    throw BadRequest("corps JSON invalide");
  }
}

Response redirect(const std::string& location, int status) {
  Response r;
  r.status = status;
  r.header("Location", location);
  // The location is escaped for both the href attribute and the link text.
  r.body = "<!doctype html><title>Redirection</title><p>Redirection vers <a href=\"" + html_escape(location) + "\">" +
           html_escape(location) + "</a>.</p>";
  return r;
}

Response json_response(const nlohmann::json& value, int status) {
  Response r;
  r.status = status;
  r.content_type = "application/json";
  // The replace handler swaps invalid UTF-8 for U+FFFD instead of throwing during serialization.
  r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

Response text_response(std::string text, int status) {
  Response r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(text);
  return r;
}

std::string url_encode(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Letters, digits and - _ . ~ pass unchanged; every other byte becomes %XX in upper case: a
    // space gives %20, and "é" in UTF-8 gives %C3%A9.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string url_decode(const std::string& text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_as_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::multimap<std::string, std::string> parse_query(const std::string& text) {
  std::multimap<std::string, std::string> out;
  std::size_t pos = 0;
  // Splits on &, skipping empty pieces: "a=1&&b" gives a="1" and b="". Setting pos to one past the
  // last & or the end makes the loop stop after the final piece.
  while (pos <= text.size()) {
    auto amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    const std::string pair = text.substr(pos, amp - pos);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      if (eq == std::string::npos) {
        out.emplace(url_decode(pair, true), "");
      } else {
        out.emplace(url_decode(pair.substr(0, eq), true), url_decode(pair.substr(eq + 1), true));
      }
    }
    pos = amp + 1;
  }
  return out;
}

std::string html_escape(const std::string& text) { return text::html_escape(text); }

}  // namespace qs::web
