// The clipboard through Qt's, which on X11 serves each format to other programs while this one runs.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QThread>

#include "platform/platform.h"

namespace tesvo::platform {

namespace {

// Clipboard content that keeps its memory lease for as long as the clipboard holds it: Qt deletes it when
// the content is replaced or another program takes the clipboard.
class KeptMimeData : public QMimeData {
 public:
  explicit KeptMimeData(std::shared_ptr<void> keep) : keep_(std::move(keep)) {}

 private:
  std::shared_ptr<void> keep_;
};

}  // namespace

Result<Done> set_clipboard(const std::vector<ClipboardFormat>& formats, std::shared_ptr<void> keep) {
  // The bytes are written here, on the calling thread, straight into the arrays the clipboard keeps.
  std::vector<std::pair<QString, QByteArray>> contents;
  for (const auto& format : formats) {
    QByteArray bytes(static_cast<qsizetype>(format.size), Qt::Uninitialized);
    format.write(reinterpret_cast<unsigned char*>(bytes.data()));
    contents.emplace_back(QString::fromStdString(format.mime), std::move(bytes));
  }
  // The clipboard belongs to the GUI thread.
  auto place = [&contents, &keep] {
    auto* data = new KeptMimeData(std::move(keep));
    for (auto& [mime, bytes] : contents) data->setData(mime, bytes);
    contents.clear();
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  };
  if (QThread::currentThread() == qApp->thread())
    place();
  else if (!QMetaObject::invokeMethod(qApp, place, Qt::BlockingQueuedConnection))
    return Failure{"The clipboard could not be reached."};
  return Done{};
}

}  // namespace tesvo::platform
