// The program speaks Polish whatever the session's language: Qt's own dialogs and the web engine's menus too.
#pragma once

#include <string>

class QObject;
class QQuickWebEngineProfile;

namespace tesvo::shell {

// Before the web engine starts: the default locale and Qt's Polish catalogues (kept by `owner`). Gives the names of
// the catalogues that were loaded, for the start-up trace.
std::string use_polish(QObject* owner);

// The language the profile's pages are told (navigator.language, Accept-Language).
void speak_polish(QQuickWebEngineProfile* profile);

}  // namespace tesvo::shell
