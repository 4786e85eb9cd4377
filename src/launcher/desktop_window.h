// The desktop window: one native window whose web view shows the local
// server's pages, with the page-script bridge (api.h) published to them.
// The contract the pages' scripts rely on is described in desktop_window.cpp.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "launcher/api.h"

namespace qs::launcher {

class DesktopWindow {
 public:
  // Builds the window (title "Quillstone", 1200 × 700, resizable) showing
  // `url`, with the bridge injected into every page. Throws std::runtime_error
  // when the web channel's client script is missing from the Qt build. Needs
  // the QApplication; GUI thread only, like every member.
  explicit DesktopWindow(const QUrl& url);
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Shows the window full screen on macOS, maximised elsewhere.
  void show();

  // Saves a picture of the window to `path` (format from its extension) each
  // time a page has finished loading and had a moment to paint, and logs the
  // page's address and title. For checking the window on a virtual display.
  void capture_after_each_load(const QString& path);

 private:
  void install_bridge();
  void accept_downloads();

  Api api_;
  QWebChannel channel_;
  // Off the record: cookies and cache stay in memory, so no confidential page
  // reaches the disk through the web view.
  QWebEngineProfile profile_;
  QWebEnginePage page_{&profile_};
  QWebEngineView view_;  // first to go: it shows the page
};

}  // namespace qs::launcher
