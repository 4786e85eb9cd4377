// quillstone: the program's entry point. Prepares the process, serves the web
// application on a background thread, waits until it answers, then shows the
// window until the user closes it, which ends the process and the server with
// it. Without a display (Linux without DISPLAY or WAYLAND_DISPLAY) it serves
// until interrupted and says which address to open in a browser.
//
// QUILLSTONE_PORT replaces the port 4444; QUILLSTONE_SCREENSHOT=<file> saves a
// picture of the window after each page load (checks on a virtual display).
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <QUrl>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "launcher/desktop_window.h"
#include "launcher/process_setup.h"
#include "launcher/readiness.h"
#include "launcher/serve.h"
#include "launcher/server_thread.h"
#include "launcher/startup.h"

namespace {

using namespace qs::launcher;

// Qt sets the C locale from the environment when its application starts; the
// server's code (number formatting and parsing) keeps the locale that start-up
// chose. Made before the server thread starts, so no thread sees the switch.
//
// The window speaks French whatever the system's language: the web view's
// date and time fields and context menu follow Qt's default locale, and Qt's
// own dialogs (the file chooser of the vault import) its translations.
std::unique_ptr<QApplication> make_gui_application(int& argc, char** argv) {
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  prepare_web_engine_environment();
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  auto app = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillstone"));
  auto* translator = new QTranslator(app.get());
  if (translator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  }
  std::setlocale(LC_ALL, locale.c_str());
  return app;
}

[[noreturn]] void run_window(QApplication& app, const std::string& url) {
  // No start-up splash screen exists to close before the window shows.
  DesktopWindow window{QUrl(QString::fromStdString(url))};
  if (const char* capture = std::getenv("QUILLSTONE_SCREENSHOT"); capture != nullptr && *capture != '\0') {
    window.capture_after_each_load(QString::fromLocal8Bit(capture));
  }
  window.show();
  end_process(app.exec());
}

}  // namespace

int main(int argc, char* argv[]) {
  const StartUp start = start_up();
  if (start.exit_code != 0) return start.exit_code;

  std::unique_ptr<QApplication> gui;
  if (has_display()) gui = make_gui_application(argc, argv);

  ServerThread server(kListenHost, start.port);
  if (!wait_for_server(kListenHost, start.port)) end_process(0);
  if (!gui) return serve_until_interrupted(server, kListenHost, start.port);
  run_window(*gui, base_url(kListenHost, start.port));
}
