// One running instance per configuration folder: a later launch hands over its arguments and ends.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QLocalServer;

namespace tesvo::shell {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const std::vector<std::string>&, const std::string&)>;
  SingleInstance(QString name, Handler handler) : name_(std::move(name)), handler_(std::move(handler)) {}

  // True when another instance took the arguments (this process then ends); false when this one is the first.
  // `error` is set when neither is possible.
  bool hand_over_or_listen(const std::vector<std::string>& args, const std::string& cwd, std::string& error);

  static QString name_for(const std::string& identifier, const std::string& config_folder,
                          const std::string& private_folder);

 private:
  enum class HandOver { Done, NoInstance, Foreign };
  HandOver hand_over(const QByteArray& message);
  void accept();

  QString name_;
  Handler handler_;
  QLocalServer* server_ = nullptr;
};

}  // namespace tesvo::shell
