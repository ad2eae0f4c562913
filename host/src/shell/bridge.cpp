#include "shell/bridge.h"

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

}  // namespace tesvo::shell
