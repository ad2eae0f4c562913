// The window's page: it stays on the program's own origin, in its main frame only.
#pragma once

#include <QUrl>

namespace tesvo::shell {

// True for a URL of the page origin (the catalogue's scheme and host).
bool own_origin(const QUrl& url);

// Any other page shown in the window would be handed the bridge: navigation elsewhere, and every frame, is
// refused (and said on standard error).
bool admit_navigation(const QUrl& url, bool main_frame);

// Pop-ups and new tabs are refused too: they would open pages outside the window's control.
void refuse_new_window();

}  // namespace tesvo::shell
