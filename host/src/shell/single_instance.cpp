#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace tesvo::shell {

SingleInstance::SingleInstance(Handler handler) : handler_(std::move(handler)) {}

SingleInstance::~SingleInstance() {
  // Only the holder of the lock listens, so the socket it leaves is its own to remove.
  if (listening_in_) platform::remove_in_folder(*listening_in_, socket_name_);
}

std::string SingleInstance::socket_name(const std::string& identifier, const std::string& config_folder) {
  QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(config_folder), QCryptographicHash::Sha256);
  return identifier + "-" + digest.toHex().left(16).toStdString();
}

SingleInstance::HandOver SingleInstance::hand_over(const std::string& socket_path, const QByteArray& message) {
  const std::size_t slash = socket_path.rfind('/');
  if (slash == std::string::npos) return HandOver::NoInstance;
  // The folder the running instance named must be this user's private one, whatever else stands at its path.
  auto folder = platform::open_private_folder(socket_path.substr(0, slash));
  if (!folder) return HandOver::NoInstance;
  const int fd = platform::connect_in_folder(*folder.value(), socket_path.substr(slash + 1));
  if (fd < 0) return HandOver::NoInstance;
  QLocalSocket socket;
  if (!socket.setSocketDescriptor(fd)) return HandOver::NoInstance;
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

Result<SingleInstance::Outcome> SingleInstance::hand_over_or_listen(const std::string& config_folder,
                                                                    const std::string& identifier,
                                                                    const std::vector<std::string>& args,
                                                                    const std::string& cwd,
                                                                    const FolderChoice& choose_folder) {
  const std::string prefix = "single-instance guard: ";
  auto lock = platform::InstanceLock::open(config_folder + "/instance.lock");
  if (!lock) return Failure{prefix + lock.error()};
  lock_ = std::move(lock).value();
  const QByteArray message = QByteArray::fromStdString(
      nlohmann::json{{"args", args}, {"cwd", cwd}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // The lock, not the socket, decides who is first: the socket's folder depends on the environment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!lock_->try_take()) {
    // The holder records its socket once it listens; until then, or while it cannot answer, wait.
    const std::string socket_path = lock_->record();
    if (!socket_path.empty()) {
      const HandOver handed = hand_over(socket_path, message);
      if (handed == HandOver::Done) return Outcome::HandedOver;
      if (handed == HandOver::Foreign) return Failure{prefix + socket_path + " is held by a process of another user"};
    }
    if (std::chrono::steady_clock::now() > deadline)
      return Failure{prefix + "another instance runs on the configuration folder " + config_folder +
                     " but does not answer"};
    QThread::msleep(100);
  }

  auto chosen = choose_folder();
  if (!chosen) return Failure{prefix + chosen.error()};
  std::shared_ptr<platform::OpenFolder> folder = chosen.value();
  const std::string name = socket_name(identifier, config_folder);
  // Holding the lock, any socket of this name is one a crashed instance left behind.
  platform::remove_in_folder(*folder, name);
  auto listening = platform::listen_in_folder(*folder, name);
  const std::string cannot_listen = prefix + "cannot listen in " + folder->path() + ": ";
  if (!listening) return Failure{cannot_listen + listening.error()};
  server_ = new QLocalServer(this);
  if (!server_->listen(listening.value())) return Failure{cannot_listen + server_->errorString().toStdString()};
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
  listening_in_ = folder;
  socket_name_ = name;
  lock_->set_record(folder->path() + "/" + name);
  return Outcome::Listening;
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
          for (auto& a : parsed["args"])
            if (a.is_string()) args.push_back(a.get<std::string>());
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
