// The tray icon on Qt's system tray (XEmbed on X11, or StatusNotifierItem where the desktop offers it).
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "app/shell_api.h"

class QMenu;
class QSystemTrayIcon;

namespace tesvo::shell {

class Tray : public QObject {
  Q_OBJECT
 public:
  using IconHandler = std::function<void(const TrayIconEvent&)>;
  using MenuHandler = std::function<void(const std::string& id)>;

  // The program's window icon with the definition's tooltip and menu; the handlers run on the main thread.
  static Result<TrayIconState> build(const TrayDefinition& definition, IconHandler on_icon, MenuHandler on_menu,
                                     std::unique_ptr<Tray>& out);
  ~Tray() override;

 private:
  Tray() = default;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace tesvo::shell
