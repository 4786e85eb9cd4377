/*
 * Builds crash reports and appends them to a log file. describe_exception rethrows a stored
 * exception to read its type and message. format_crash_entry turns a report and a timestamp into
 * text. append_crash_entry holds a process-wide mutex while it creates the folder and appends one
 * entry. The folder is computed again on every call, so it follows the current APPDATA value.
 */
#include "launcher/crash_log.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "platform/paths.h"

#if defined(__GNUG__) || defined(__clang__)
#include <cxxabi.h>
#endif

namespace qs::launcher {

namespace fs = std::filesystem;

namespace {

// The readable name of a type. The GCC/Clang ABI gives mangled names that it
// can demangle; MSVC's names are readable already.
std::string type_name(const std::type_info& type) {
#if defined(__GNUG__) || defined(__clang__)
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, so the unique_ptr frees it with std::free. A nonzero
  // status falls back to the raw name.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  if (status == 0 && demangled) return demangled.get();
#endif
  return type.name();
}

// The local time now. std::localtime shares a static buffer between threads,
// so each platform's re-entrant form is used.
std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm result{};
#ifdef _WIN32
  localtime_s(&result, &now);
#else
  localtime_r(&now, &result);
#endif
  return result;
}

std::string format_time(const std::tm& when) {
  char text[32];
  // strftime returns 0 when the text does not fit; for four-digit years the 19-character stamp
  // fits in 32 bytes.
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &when);
  return std::string(text, n);
}

std::mutex& crash_log_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ErrorReport describe_exception(const std::exception_ptr& error, std::vector<std::string> call_chain) {
  ErrorReport report;
  report.call_chain = std::move(call_chain);
  try {
    // Rethrowing is how the held exception is inspected. typeid on the caught reference gives the
    // dynamic type, not std::exception.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    report.kind = type_name(typeid(e));
    report.message = e.what();
  } catch (...) {
    report.kind = "unknown exception";
  }
  return report;
}

fs::path crash_log_dir() {
#ifdef __APPLE__
  return platform::home_dir() / "Library" / "Application Support" / "Quillstone";
#else
  const char* appdata = std::getenv("APPDATA");
  const fs::path base = (appdata != nullptr && *appdata != '\0') ? fs::path(appdata) : fs::current_path();
  return base / "Quillstone";
#endif
}

fs::path crash_log_path() { return crash_log_dir() / "crash.log"; }

std::string format_crash_entry(const ErrorReport& report, const std::tm& when) {
  std::string entry = "\n--- Crash le " + format_time(when) + " ---\n";
  entry += "Kind: " + report.kind + "\n";
  entry += "Message: " + report.message + "\n";
  entry += "Call chain (outermost first):\n";
  for (const auto& call : report.call_chain) entry += "  " + call + "\n";
  return entry;
}

bool append_crash_entry(const ErrorReport& report) {
  try {
    // The lock covers folder creation and the write, so entries do not interleave. If an exception
    // is thrown, the guard still releases the lock before the catch runs.
    std::lock_guard lock(crash_log_mutex());
    const fs::path dir = crash_log_dir();
    fs::create_directories(dir);
    std::ofstream out(dir / "crash.log", std::ios::app);
    out << format_crash_entry(report, local_now());
    out.flush();
    // An ofstream does not throw by default, so a failed open or write only shows in the stream
    // state checked after the flush.
    if (!out) throw std::runtime_error("écriture impossible dans " + (dir / "crash.log").string());
    return true;
  } catch (const std::exception& e) {
    std::cout << "Impossible d'écrire le journal des plantages : " << e.what() << std::endl;
    return false;
  }
}

}  // namespace qs::launcher
