// Api: the page-script bridge, the one object of the program that the pages'
// scripts may call, published to them over the window's web channel.
#pragma once

#include <QObject>
#include <QString>

class QClipboard;

namespace qs::launcher {

class Api : public QObject {
  Q_OBJECT

 public:
  explicit Api(QObject* parent = nullptr);

  // Puts `text` on the system clipboard, replacing what was there, and
  // returns true; returns false when the system has no clipboard. The clipboard
  // is looked up at the first call. Runs on the GUI thread, where the web
  // channel delivers script calls; touches nothing but the clipboard.
  Q_INVOKABLE bool copy_to_clipboard(const QString& text);

 private:
  QClipboard* clipboard_ = nullptr;
};

}  // namespace qs::launcher
