#include "shell/drag.h"

#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstring>

#include "app/bridge_call.h"
#include "app/commands.h"

namespace tesvo::shell {

namespace {

// Set when a drag is scheduled and cleared when it ends, so at most one is pending or running.
bool dragging = false;

// Reads the number after the prefix: "__CHANNEL__:7" gives 7. Text that std::stod cannot read, or
// a number out of range, gives nothing instead of an exception.
std::optional<double> channel_of(const Json& v) {
  static const std::string prefix = "__CHANNEL__:";
  if (!v.is_string() || v.get_ref<const std::string&>().rfind(prefix, 0) != 0) return std::nullopt;
  try {
    return std::stod(v.get_ref<const std::string&>().substr(prefix.size()));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

void start_drag(QObject* source, const std::string& command, const Json& args, const Responder& responder,
                ChannelPost post) {
  if (!args.is_object() || !args.contains("item")) return responder.reject(missing_key_text(command, "item"));
  const Json& item = args["item"];
  if (!item.is_array() || item.empty())
    return responder.reject(
        wrong_type_text(command, "item", item.is_array() ? "an empty list" : item.type_name(), "a list of file paths"));
  for (const auto& p : item)
    if (!p.is_string()) return responder.reject(wrong_type_text(command, "item", p.type_name(), "a file path"));
  auto image = decode_string(args, command, "image");
  if (!image) return responder.reject(image.error());
  auto channel = args.contains("onEvent") ? channel_of(args["onEvent"]) : std::nullopt;
  if (!channel) return responder.reject(missing_key_text(command, "onEvent"));
  // A drag without a held button would wait for the next click anywhere on the screen. A button released before
  // the drag could start is the user letting go: no drag, no event, and no error. Asked before any file is
  // looked at, so that a script in the page learns nothing about files from a call made without the user.
  if (QGuiApplication::mouseButtons() == Qt::NoButton) return responder.resolve(nullptr);
  // Only the program's own drag-out files, told apart without touching the file system.
  const std::string not_own = "drag:start: only a drag-out file of this program can be dragged";
  for (const auto& p : item)
    if (!is_drag_out_file(p.get_ref<const std::string&>())) return responder.reject(not_own);
  if (!is_drag_out_file(image.value())) return responder.reject(not_own);
  QList<QUrl> urls;
  for (const auto& p : item) {
    QFileInfo info(QString::fromStdString(p.get<std::string>()));
    if (!info.isAbsolute() || !info.exists())
      return responder.reject("drag:start: file not found: " + clipped(p.get<std::string>(), 200));
    urls << QUrl::fromLocalFile(info.absoluteFilePath());
  }
  if (!source) return responder.reject("drag:start: no window to drag from");
  if (dragging) return responder.reject("drag:start: a drag is already under way");

  dragging = true;
  QPointer<QObject> from = source;
  QString picture = QString::fromStdString(image.value());
  // The drag runs its own event loop; it starts after the bridge call has returned.
  QTimer::singleShot(0, source, [from, urls, picture, channel, responder, post] {
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    auto* drag = new QDrag(from);
    drag->setMimeData(mime);
    QPixmap pixmap(picture);
    if (!pixmap.isNull()) drag->setPixmap(pixmap.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Qt::DropAction action = drag->exec(Qt::CopyAction);
    dragging = false;
    post(*channel, Json{{"result", action == Qt::IgnoreAction ? "Cancelled" : "Dropped"}});
    responder.resolve(nullptr);
  });
}

}  // namespace tesvo::shell
