#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace tesvo::shell {

QString SingleInstance::name_for(const std::string& identifier, const std::string& config_folder,
                                 const std::string& private_folder) {
  // Keyed by the configuration folder too: two instances on one profile would fight over its lock. The
  // socket lies in the user's private folder, where no other user can plant a listener of their own.
  QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(config_folder), QCryptographicHash::Sha256);
  return QString::fromStdString(private_folder + "/" + identifier) + "-" + QString::fromLatin1(digest.toHex().left(16));
}

SingleInstance::HandOver SingleInstance::hand_over(const QByteArray& message) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(1000)) return HandOver::NoInstance;
  // Our arguments and working folder go only to a process of this user.
  if (!platform::peer_is_this_user(socket.socketDescriptor())) return HandOver::Foreign;
  socket.write(message);
  socket.write("\n");
  if (!socket.waitForBytesWritten(2000)) return HandOver::NoInstance;
  // The running instance answers once it has shown its window.
  while (socket.state() == QLocalSocket::ConnectedState && !socket.canReadLine())
    if (!socket.waitForReadyRead(3000)) break;
  return HandOver::Done;
}

bool SingleInstance::hand_over_or_listen(const std::vector<std::string>& args, const std::string& cwd,
                                         std::string& error) {
  const QByteArray message =
      QByteArray::fromStdString(nlohmann::json{{"args", args}, {"cwd", cwd}}.dump(-1, ' ', false,
                                                                                 nlohmann::json::error_handler_t::replace));
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  for (int attempt = 0; attempt < 5; ++attempt) {
    const HandOver handed = hand_over(message);
    if (handed == HandOver::Done) return true;
    if (handed == HandOver::Foreign) {
      error = "single-instance guard: " + name_.toStdString() + " is held by a process of another user";
      return false;
    }
    if (server_->listen(name_)) {
      connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
      return false;
    }
    if (server_->serverError() != QAbstractSocket::AddressInUseError) break;
    // Either another first launch is just starting to listen, or a crashed one left its socket behind.
    QThread::msleep(50 + 50 * attempt);
    if (attempt >= 2) QLocalServer::removeServer(name_);
  }
  error = "single-instance guard: " + server_->errorString().toStdString();
  return false;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!platform::peer_is_this_user(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > (1 << 20)) socket->abort();  // not one of ours
        return;
      }
      auto parsed = nlohmann::json::parse(socket->readLine().toStdString(), nullptr, false);
      std::vector<std::string> args;
      std::string cwd;
      if (parsed.is_object()) {
        if (parsed["args"].is_array())
          for (auto& a : parsed["args"]) if (a.is_string()) args.push_back(a.get<std::string>());
        if (parsed["cwd"].is_string()) cwd = parsed["cwd"].get<std::string>();
      }
      if (handler_) handler_(args, cwd);
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
    });
  }
}

}  // namespace tesvo::shell
