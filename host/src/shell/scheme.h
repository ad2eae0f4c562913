// The page origin: every request of the custom scheme is answered from the embedded catalogue.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "app/shell_context.h"

namespace tesvo::shell {

inline constexpr const char* kPageScheme = "tesvo";
inline constexpr const char* kPageHost = "localhost";

// Must run before the application object exists.
void register_page_scheme();

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  AssetSchemeHandler(const ShellContext& context, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), context_(context) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const ShellContext& context_;
};

}  // namespace tesvo::shell
