// The crash log: one entry appended to crash.log for every failed start of the
// server, never removing older entries.
#pragma once

#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace qs::launcher {

// What went wrong: the kind of failure (an exception's type name, demangled
// where the compiler allows), its message, and the calls that led to it,
// outermost first.
struct ErrorReport {
  std::string kind;
  std::string message;
  std::vector<std::string> call_chain;
};

// Describes the exception held by `error` (must not be null). Exceptions not
// derived from std::exception get the kind "unknown exception" and an empty
// message. Does not throw for std::exception-derived errors.
ErrorReport describe_exception(const std::exception_ptr& error, std::vector<std::string> call_chain);

// The crash log's folder: ~/Library/Application Support/Quillstone on macOS;
// elsewhere Quillstone inside the folder named by APPDATA, or inside the current
// directory when APPDATA is unset or empty. Not created.
std::filesystem::path crash_log_dir();

// crash_log_dir() / "crash.log".
std::filesystem::path crash_log_path();

// The text of one entry: a line break, the header
// "--- Crash le <when as %Y-%m-%d %H:%M:%S> ---", a line break, then the report
// as lines "Kind: ...", "Message: ..." and "Call chain (outermost first):"
// followed by one indented line per call. Every line ends with a line break.
std::string format_crash_entry(const ErrorReport& report, const std::tm& when);

// Appends one entry stamped with the current local time to crash_log_path(),
// creating the folder and file if missing. Returns false, after logging why on
// standard output, when the log cannot be written; never throws. Thread-safe:
// concurrent calls append whole entries one after the other.
bool append_crash_entry(const ErrorReport& report);

}  // namespace qs::launcher
