#include "quillpad/engine.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QWebEngineUrlScheme>

namespace quill {

QUrl PageUrl() {
  QUrl url;
  url.setScheme(QString::fromLatin1(kScheme));
  url.setHost(QString::fromLatin1(kHost));
  url.setPath(QStringLiteral("/"));
  return url;
}

void PrepareEngine() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so the page's integrity checks apply as on https; CORS-enabled,
  // so its anonymous-mode requests for the component files are allowed.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine writes a block of GL and start-up details at info level on
  // every start; QT_LOGGING_RULES can still turn it back on.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
#ifndef _WIN32
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // The editor has no developer tools, also not the remote ones that this
  // variable would open on a network port.
  ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
#endif
}

}  // namespace quill
