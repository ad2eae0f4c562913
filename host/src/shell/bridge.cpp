/*
 * Joins the pieces of a call by id and hands the whole text to the sink, after sending failed
 * replies for refused calls.
 */
#include "shell/bridge.h"

#include "platform/platform.h"

namespace tesvo::shell {

void Bridge::send(double id, const QString& piece, bool last) {
  auto out = pieces_.add(id, piece, last);
  for (const auto& [call, text] : out.refusals) emit reply(call, false, QString::fromStdString(Json(text).dump()));
  if (out.whole) sink_(id, out.whole->toStdString());
}

QString Bridge::system() const { return QString::fromLatin1(platform::system_name()); }

}  // namespace tesvo::shell
