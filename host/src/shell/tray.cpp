#include "shell/tray.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/tray.h"

namespace tesvo::shell {

namespace {

// Qt reports a completed click as one activation: on X11 at the button press, elsewhere at the release.
std::optional<TrayIconEvent> icon_event(QSystemTrayIcon::ActivationReason reason) {
  using E = TrayIconEvent;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return E{E::Kind::Click, E::Button::Left, E::ButtonState::Up};
    case QSystemTrayIcon::DoubleClick:
      return E{E::Kind::DoubleClick, E::Button::Left, E::ButtonState::Up};
    case QSystemTrayIcon::Context:
      return E{E::Kind::Click, E::Button::Right, E::ButtonState::Up};
    case QSystemTrayIcon::MiddleClick:
      return E{E::Kind::Click, E::Button::Middle, E::ButtonState::Up};
    default:
      return std::nullopt;
  }
}

}  // namespace

Result<TrayIconState> Tray::build(const TrayDefinition& definition, IconHandler on_icon, MenuHandler on_menu,
                                  std::unique_ptr<Tray>& out) {
  const QIcon picture = QApplication::windowIcon();
  if (picture.isNull()) return Failure{missing_icon_error()};
  std::unique_ptr<Tray> tray(new Tray);
  tray->menu_ = std::make_unique<QMenu>();
  for (const auto& item : definition.menu) {
    QAction* action = tray->menu_->addAction(QString::fromStdString(item.text));
    action->setEnabled(item.enabled);
    QObject::connect(action, &QAction::triggered, tray.get(), [on_menu, id = item.id] { on_menu(id); });
  }
  tray->icon_ = new QSystemTrayIcon(picture, tray.get());
  tray->icon_->setToolTip(QString::fromStdString(definition.tooltip));
  // Qt opens the context menu itself on the right button only; a left click is just reported.
  if (definition.menu_on_right_release) tray->icon_->setContextMenu(tray->menu_.get());
  QObject::connect(tray->icon_, &QSystemTrayIcon::activated, tray.get(),
                   [on_icon](QSystemTrayIcon::ActivationReason r) {
                     if (auto event = icon_event(r)) on_icon(*event);
                   });
  // Shown also without a tray host: Qt puts the icon in place when one starts later.
  const bool host = QSystemTrayIcon::isSystemTrayAvailable();
  tray->icon_->show();
  out = std::move(tray);
  return host ? TrayIconState::Shown : TrayIconState::WaitingForTrayHost;
}

Tray::~Tray() {
  if (icon_) icon_->hide();
}

}  // namespace tesvo::shell
