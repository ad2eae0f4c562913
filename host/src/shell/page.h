// The window's page: it stays on the program's own origin, in its main frame only.
#pragma once

#include <QWebEnginePage>

namespace tesvo::shell {

// True for a URL of the page origin (the catalogue's scheme and host).
bool own_origin(const QUrl& url);

class ProgramPage : public QWebEnginePage {
  Q_OBJECT
 public:
  ProgramPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

 protected:
  // Any other page shown in the window would be handed the bridge: navigation elsewhere, and every frame, is refused.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  // Pop-ups and new tabs are refused too: they would open pages outside the window's control.
  QWebEnginePage* createWindow(WebWindowType type) override;
};

}  // namespace tesvo::shell
