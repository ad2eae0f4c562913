/*
 * Registers the page's scheme with the engine and answers its requests from the page server. A
 * request must name the page host, use GET or HEAD and match a served path; otherwise its job
 * fails.
 */
#include "shell/scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app/page_server.h"

namespace tesvo::shell {

void register_page_scheme() {
  QWebEngineUrlScheme scheme(kPageScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Host syntax has no port, so the default port must stay unspecified.
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  // Not ContentSecurityPolicyIgnored: the page's policy must stay in force.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != kPageHost) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const QByteArray method = job->requestMethod();
  if (method != "GET" && method != "HEAD") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The path is looked up percent-decoded: "/a%20b" is asked for as "/a b".
  auto response = serve_page_path(context_, url.path(QUrl::FullyDecoded).toStdString());
  if (!response) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The engine reads the buffer after this method returns; as the job's child it lives until the
  // job is deleted.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(response->body.data(), static_cast<qsizetype>(response->body.size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray::fromStdString(response->mime), buffer);
}

}  // namespace tesvo::shell
