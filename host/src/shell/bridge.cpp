#include "shell/bridge.h"

#include "platform/platform.h"

namespace tesvo::shell {

void Bridge::send(double id, const QString& piece, bool last) {
  if (!last) {
    partial_[id] += piece;
    return;
  }
  QString whole = partial_.take(id);
  whole += piece;
  sink_(id, whole.toStdString());
}

QString Bridge::system() const { return QString::fromLatin1(platform::system_name()); }

}  // namespace tesvo::shell
