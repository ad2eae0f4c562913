// The object the page's bridge script talks to over the web channel.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "app/bridge_call.h"

namespace tesvo::shell {

class Bridge : public QObject {
  Q_OBJECT
  // The system the host runs on ("linux", "windows"), for the page's texts that name it.
  Q_PROPERTY(QString system READ system CONSTANT)
 public:
  // Receives one whole call: its id and its JSON text {cmd, args}.
  using CallSink = std::function<void(double id, std::string text)>;
  explicit Bridge(CallSink sink, QObject* parent = nullptr) : QObject(parent), sink_(std::move(sink)) {}

  // Large calls arrive in pieces; the last piece completes the call.
  Q_INVOKABLE void send(double id, const QString& piece, bool last);
  void reset() { pieces_.clear(); }
  QString system() const;

 signals:
  void reply(double id, bool ok, const QString& json);
  void channelMessage(double channel, const QString& json);

 private:
  CallSink sink_;
  CallPieces<QString> pieces_;
};

}  // namespace tesvo::shell
