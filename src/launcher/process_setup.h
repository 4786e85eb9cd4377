// The start-up steps of the launcher's process that depend on the platform or
// the environment: listening address, text encoding and locale, display, end.
#pragma once

#include <string>

namespace qs::launcher {

// The server listens on the loopback interface only.
inline constexpr const char* kListenHost = "127.0.0.1";
inline constexpr int kDefaultPort = 4444;

// The port to serve on: the environment variable QUILLSTONE_PORT when set and
// not empty (used by tests and to run a second copy), else 4444. Throws
// std::invalid_argument when the variable is not a number from 1 to 65535.
int listening_port();

// Sets the text encoding and locale of the process. Windows: console output
// and error switched to UTF-8, logging "Warning: Unable to set UTF-8 encoding:
// {e}" when that fails. macOS: LANG and LC_ALL set to fr_FR.UTF-8, and in
// packaged mode the process locale as well. Elsewhere nothing changes. Call
// from main() before any other thread starts; never throws.
void set_text_encoding_and_locale();

// Whether a window can be shown: on Linux and other X11/Wayland systems, when
// DISPLAY or WAYLAND_DISPLAY is set; always on Windows and macOS.
bool has_display();

// Settings the web view's engine needs before the Qt application exists: its
// sandbox cannot run as root on Linux, so it is switched off there (with a log
// line) unless QTWEBENGINE_DISABLE_SANDBOX is already set. No-op elsewhere.
void prepare_web_engine_environment();

// Ends the process at once with `code`, after flushing standard output and
// error, without running destructors: the server thread may still be serving
// and ends with the process.
[[noreturn]] void end_process(int code);

}  // namespace qs::launcher
