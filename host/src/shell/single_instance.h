// One running instance per configuration folder: a later launch hands over its arguments and ends.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

class QLocalServer;

namespace tesvo::platform {
class InstanceLock;
class OpenFolder;
}  // namespace tesvo::platform

namespace tesvo::shell {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const std::vector<std::string>&, const std::string&)>;
  explicit SingleInstance(Handler handler);
  ~SingleInstance() override;

  enum class Outcome { HandedOver, Listening };
  using FolderChoice = std::function<Result<std::shared_ptr<platform::OpenFolder>>()>;
  // HandedOver when a running instance took the arguments (this process then ends); Listening when this one
  // is the first and listens now in the folder `choose_folder` gives once it is known to be the first.
  // A failure says why neither is possible.
  Result<Outcome> hand_over_or_listen(const std::string& config_folder, const std::string& identifier,
                                      const std::vector<std::string>& args, const std::string& cwd,
                                      const FolderChoice& choose_folder);

  // The socket's name in the run-time folder, keyed by the configuration folder.
  static std::string socket_name(const std::string& identifier, const std::string& config_folder);

 private:
  enum class HandOver { Done, NoInstance, Foreign };
  HandOver hand_over(const std::string& socket_path, const QByteArray& message);
  void accept();

  Handler handler_;
  std::unique_ptr<platform::InstanceLock> lock_;
  QLocalServer* server_ = nullptr;
  std::shared_ptr<platform::OpenFolder> listening_in_;
  std::string socket_name_;
};

}  // namespace tesvo::shell
