// The tray icon on Qt's system tray (XEmbed on X11, or StatusNotifierItem where the desktop offers it).
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/platform.h"

namespace tesvo::platform {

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

class QtTrayIcon : public TrayIcon {
 public:
  QtTrayIcon(const TrayDefinition& definition, const QIcon& picture, TrayHandlers handlers)
      : handlers_(std::move(handlers)), icon_(picture) {
    for (const auto& item : definition.menu) {
      QAction* action = menu_.addAction(QString::fromStdString(item.text));
      action->setEnabled(item.enabled);
      QObject::connect(action, &QAction::triggered, &menu_, [this, id = item.id] {
        if (handlers_.menu) handlers_.menu(id);
      });
    }
    icon_.setToolTip(QString::fromStdString(definition.tooltip));
    // Qt opens the context menu itself on the right button only; a left click is just reported.
    if (definition.menu_on_right_release) icon_.setContextMenu(&menu_);
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_, [this](QSystemTrayIcon::ActivationReason r) {
      if (auto event = icon_event(r); event && handlers_.icon) handlers_.icon(*event);
    });
    // Shown also without a tray host: Qt puts the icon in place when one starts later.
    icon_.show();
  }
  ~QtTrayIcon() override { icon_.hide(); }

  TrayIconState state() const override {
    return QSystemTrayIcon::isSystemTrayAvailable() ? TrayIconState::Shown : TrayIconState::WaitingForTrayHost;
  }

 private:
  TrayHandlers handlers_;
  QMenu menu_;
  QSystemTrayIcon icon_;
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> make_tray_icon(const TrayDefinition& definition, TrayHandlers handlers) {
  const QIcon picture = QApplication::windowIcon();
  if (picture.isNull()) return Failure{kMissingIconText};
  return std::unique_ptr<TrayIcon>(std::make_unique<QtTrayIcon>(definition, picture, std::move(handlers)));
}

}  // namespace tesvo::platform
