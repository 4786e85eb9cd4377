/*
 * Reads the environment for the launcher's start-up settings and applies the per-platform process
 * changes declared in process_setup.h. Each function stands alone, and the platform is chosen at
 * compile time, so on Windows and macOS the display check is a constant and the web engine
 * preparation compiles to nothing.
 */
#include "launcher/process_setup.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "web/environment.h"

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__APPLE__)
#include <unistd.h>
#endif

namespace qs::launcher {

#if !defined(_WIN32) && !defined(__APPLE__)
namespace {

// A variable that is set but empty counts as unset, so DISPLAY= with nothing after it does not
// enable the window.
bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace
#endif

int listening_port() {
  const char* value = std::getenv("QUILLSTONE_PORT");
  if (value == nullptr || *value == '\0') return kDefaultPort;
  const std::string text(value);
  int port = 0;
  // from_chars stops at the first non-digit, so the end check rejects trailing text. For example
  // "80x" parses 80 but is refused, as are " 80", "+80" and any value beyond the range of int.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    throw std::invalid_argument("QUILLSTONE_PORT invalide : " + text);
  }
  return port;
}

void set_text_encoding_and_locale() {
#if defined(_WIN32)
  // Both calls fail when the process has no console, which is no error.
  if (GetConsoleWindow() == nullptr) return;
  if (!SetConsoleOutputCP(CP_UTF8)) {
    const std::string e = std::system_category().message(static_cast<int>(GetLastError()));
    std::cout << "Warning: Unable to set UTF-8 encoding: " << e << std::endl;
  }
#elif defined(__APPLE__)
  setenv("LANG", "fr_FR.UTF-8", 1);
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  if (web::run_mode() == web::RunMode::Packaged && std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) {
    std::cout << "Locale fr_FR.UTF-8 indisponible." << std::endl;
  }
#endif
}

bool has_display() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;
#else
  return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
#endif
}

void prepare_web_engine_environment() {
#if !defined(_WIN32) && !defined(__APPLE__)
  // Only an absent variable is filled in; one already set to any value, even an empty one, is left
  // as the user gave it.
  if (geteuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr) {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    std::cout << "Exécution en root : bac à sable du moteur web désactivé." << std::endl;
  }
#endif
}

void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // _Exit skips atexit handlers and static destructors, so the C++ streams and C buffers are
  // flushed by hand just before it.
  std::_Exit(code);
}

}  // namespace qs::launcher
