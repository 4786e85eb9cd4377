// Requests and responses as the route handlers see them.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qs::web {

struct UploadedFile {
  std::string filename;
  std::string content_type;
  std::string content;
};

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// An incoming request, already parsed: query, URL-encoded or multipart form,
// uploaded files, cookies and headers.
struct Request {
  std::string method;
  std::string path;          // decoded path, without the query string
  std::string query_string;  // raw, without "?"
  std::multimap<std::string, std::string> query;
  std::multimap<std::string, std::string> form;
  std::map<std::string, UploadedFile> files;
  std::multimap<std::string, std::string, CaseInsensitiveLess> headers;
  std::map<std::string, std::string> cookies;
  std::string body;

  std::string header(const std::string& name) const;
  std::optional<std::string> arg(const std::string& name) const;
  // The first value of a form field, or nullopt when absent.
  std::optional<std::string> form_get(const std::string& name) const;
  std::string form_value(const std::string& name, const std::string& fallback = "") const;
  std::vector<std::string> form_list(const std::string& name) const;
  const UploadedFile* file(const std::string& name) const;
  bool is_json() const;
  // The body parsed as JSON. Throws BadRequest when it is not valid JSON.
  nlohmann::json json() const;
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;

  Response& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

Response redirect(const std::string& location, int status = 302);
Response json_response(const nlohmann::json& value, int status = 200);
Response text_response(std::string text, int status = 200);

// Ends a request with an HTTP status handled by the frame (400, 403, 404, 405...).
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(int status, const std::string& message = "") : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

class BadRequest : public HttpError {
 public:
  explicit BadRequest(const std::string& message) : HttpError(400, message) {}
};

// The session's vault cannot be opened: the frame empties the session and
// sends the user to the login page.
class Unauthorized : public std::runtime_error {
 public:
  Unauthorized() : std::runtime_error("coffre indisponible") {}
};

// Percent-encoding and decoding for URLs and form bodies.
std::string url_encode(const std::string& text);
std::string url_decode(const std::string& text, bool plus_as_space);
std::multimap<std::string, std::string> parse_query(const std::string& text);
std::string html_escape(const std::string& text);

}  // namespace qs::web
