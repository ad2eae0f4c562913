/*
 * Gates the window's navigation by comparing each URL's parts with the page origin, and reports
 * refusals on standard error.
 */
#include "shell/page.h"

#include <cstdio>

#include "app/bridge_call.h"
#include "shell/scheme.h"

namespace tesvo::shell {

bool own_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kPageScheme) && url.host() == QLatin1String(kPageHost) && url.port() == -1 &&
         url.userInfo().isEmpty();
}

bool admit_navigation(const QUrl& url, bool is_main_frame) {
  // Even an own-origin URL is refused in a subframe.
  if (is_main_frame && own_origin(url)) return true;
  const std::string shown = clipped(url.toString().toStdString(), 200);
  std::fprintf(stderr, "Tesvo: %s to %s refused: only the program's own page is shown\n",
               is_main_frame ? "navigation" : "a frame", shown.c_str());
  return false;
}

void refuse_new_window() {
  std::fprintf(stderr, "Tesvo: a new window refused: only the program's own page is shown\n");
}

}  // namespace tesvo::shell
