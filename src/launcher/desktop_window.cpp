// The desktop window and the page-script bridge.
//
// Contract with the pages' scripts:
// - Before any script of a page runs (injection at document creation, in the
//   page's main world, top frame only), the window adds the web channel's client
//   (qrc:///qtwebchannel/qwebchannel.js) and a short script that defines
//   `window.quillstoneBridge`.
// - `window.quillstoneBridge.copy_to_clipboard(text)` puts `text` (converted to
//   a string) on the system clipboard. It returns a Promise that resolves to
//   true once the text is there and rejects with an Error when the system
//   clipboard cannot be used. Callback form, as web channel methods have it:
//   `copy_to_clipboard(text, function (ok) { ... })` calls the function with
//   true or false instead. Calls made before the channel has connected wait
//   for it.
// - Outside this window (quillstone-server in an ordinary browser) there is no
//   `window.quillstoneBridge`: scripts fall back to navigator.clipboard.
// - Underneath, the Api object is registered on the channel under the name
//   "api"; its only method is copy_to_clipboard. Pages should use the bridge
//   object above, not the channel.
// The injected script runs with the browser's privileges for injected scripts,
// so the pages' Content Security Policy does not have to allow it.
#include "launcher/desktop_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <iostream>
#include <stdexcept>

#include "platform/paths.h"

namespace qs::launcher {

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 700;
// Time for the first paint after a load, before a capture.
constexpr int kCaptureDelayMs = 1500;

constexpr const char* kBridgeScript = R"JS(
(function () {
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  const api = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) { resolve(channel.objects.api); });
  });
  window.quillstoneBridge = Object.freeze({
    copy_to_clipboard: function (text, callback) {
      const copied = api.then(function (bridge) {
        return new Promise(function (resolve) { bridge.copy_to_clipboard(String(text), resolve); });
      });
      if (typeof callback === 'function') return copied.then(callback);
      return copied.then(function (ok) {
        if (!ok) throw new Error('Presse-papiers indisponible');
        return true;
      });
    }
  });
})();
)JS";

QString web_channel_client() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("qwebchannel.js introuvable dans les ressources de Qt");
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

DesktopWindow::DesktopWindow(const QUrl& url) {
  view_.setPage(&page_);
  install_bridge();
  accept_downloads();
  view_.setWindowTitle(QStringLiteral("Quillstone"));
  view_.resize(kWidth, kHeight);
  view_.setUrl(url);
}

void DesktopWindow::install_bridge() {
  channel_.registerObject(QStringLiteral("api"), &api_);
  page_.setWebChannel(&channel_, QWebEngineScript::MainWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("quillstone-bridge"));
  script.setSourceCode(web_channel_client() + QString::fromUtf8(kBridgeScript));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page_.scripts().insert(script);
}

// Files the pages hand over as downloads (a vault archive, a ZIP of records) go
// into the Downloads folder under their own name, never over an existing file.
void DesktopWindow::accept_downloads() {
  QObject::connect(&profile_, &QWebEngineProfile::downloadRequested, &view_, [](QWebEngineDownloadRequest* download) {
    std::error_code ec;
    std::filesystem::path folder = platform::downloads_dir();
    if (!std::filesystem::is_directory(folder, ec)) folder = platform::home_dir();
    const QDir dir(QString::fromStdString(folder.string()));
    const QFileInfo suggested(download->downloadFileName());
    QString name = suggested.fileName();
    for (int n = 2; dir.exists(name); ++n) {
      const QString suffix = suggested.completeSuffix();
      name = suggested.baseName() + QStringLiteral(" (%1)").arg(n) + (suffix.isEmpty() ? QString() : "." + suffix);
    }
    download->setDownloadDirectory(dir.absolutePath());
    download->setDownloadFileName(name);
    download->accept();
    std::cout << "Téléchargement enregistré dans le dossier des téléchargements." << std::endl;
  });
}

void DesktopWindow::show() {
#ifdef __APPLE__
  view_.showFullScreen();
#else
  view_.showMaximized();
#endif
}

void DesktopWindow::capture_after_each_load(const QString& path) {
  QObject::connect(&page_, &QWebEnginePage::loadFinished, &view_, [this, path](bool ok) {
    QTimer::singleShot(kCaptureDelayMs, &view_, [this, path, ok] {
      const bool saved = view_.grab().save(path);
      std::cout << "Capture de la fenêtre " << (saved ? "enregistrée" : "impossible") << " : "
                << path.toStdString() << " ; page " << page_.url().toString().toStdString() << " (titre « "
                << page_.title().toStdString() << " », chargement " << (ok ? "réussi" : "échoué") << ")"
                << std::endl;
    });
  });
}

}  // namespace qs::launcher
