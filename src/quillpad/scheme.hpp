#pragma once
// Serving the editor page and CodeMirror from inside the program, and
// keeping the page off the network.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include <optional>

namespace quill {

// Answers quillpad://app/ with the built page and
// quillpad://app/ajax/libs/codemirror/5.65.16/<file> with the embedded
// component file; anything else is not found.
class AssetHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit AssetHandler(QObject* parent = nullptr);

  void setPage(QByteArray page) { page_ = std::move(page); }
  // Test hook: serve other bytes under a URL path (a tampered file), or fail
  // the request when the bytes are nullopt.
  void overridePath(const QString& path, std::optional<QByteArray> bytes);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  QByteArray page_;
  QHash<QString, std::optional<QByteArray>> overrides_;
};

// Sees every request the page makes: lets our scheme through, blocks every
// other (http, https, file, ...), and keeps a list of what it saw.
class OfflineGuard final : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  const QList<QUrl>& seen() const { return seen_; }

 private:
  QList<QUrl> seen_;
};

}  // namespace quill
