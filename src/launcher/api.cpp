/*
 * Implements the bridge's clipboard call: the application clipboard is fetched once, cached, then
 * its text replaced.
 */
#include "launcher/api.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qs::launcher {

Api::Api(QObject* parent) : QObject(parent) {}

bool Api::copy_to_clipboard(const QString& text) {
  if (clipboard_ == nullptr) clipboard_ = QGuiApplication::clipboard();
  if (clipboard_ == nullptr) return false;
  clipboard_->setText(text, QClipboard::Clipboard);
  return true;
}

}  // namespace qs::launcher
