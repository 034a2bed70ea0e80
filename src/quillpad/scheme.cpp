/*
 * Serves every request on the program's own scheme: only GETs to kHost are answered. Per-path
 * overrides come first, then "/" returns the stored page bytes, and paths under kCodeMirrorPath
 * map to Qt resources. OfflineGuard records each request URL and blocks every scheme but kScheme.
 */
#include "quillpad/scheme.hpp"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>

#include "quillpad/engine.hpp"

namespace quill {

namespace {

QByteArray mimeFor(const QString& path) {
  if (path.endsWith(QLatin1String(".css"))) return QByteArrayLiteral("text/css");
  if (path.endsWith(QLatin1String(".js"))) return QByteArrayLiteral("text/javascript");
  // Anything not ending in .css or .js, including names with no extension, is sent as HTML.
  return QByteArrayLiteral("text/html");
}

void replyWith(QWebEngineUrlRequestJob* job, const QByteArray& mime, const QByteArray& bytes) {
  // The job reads the device later; it goes with the job.
  auto* buffer = new QBuffer(job);
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime, buffer);
}

}  // namespace

AssetHandler::AssetHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void AssetHandler::overridePath(const QString& path, std::optional<QByteArray> bytes) {
  // A later call for the same path replaces the earlier one. nullopt makes that path fail instead
  // of being served normally.
  overrides_.insert(path, std::move(bytes));
}

void AssetHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kHost) || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QString path = url.path();
  if (const auto it = overrides_.constFind(path); it != overrides_.constEnd()) {
    if (!it->has_value()) {
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    }
    replyWith(job, mimeFor(path), **it);
    return;
  }
  if (path == QLatin1String("/")) {
    replyWith(job, QByteArrayLiteral("text/html"), page_);
    return;
  }
  const QString prefix = QLatin1String(kCodeMirrorPath);
  // For example, "/ajax/libs/codemirror/5.65.16/mode/python/python.js" opens
  // ":/quillpad/codemirror/mode/python/python.js". Any path containing ".." is refused.
  if (path.startsWith(prefix) && !path.contains(QLatin1String(".."))) {
    auto* file = new QFile(QStringLiteral(":/quillpad/codemirror/") + path.mid(prefix.size()), job);
    if (file->open(QIODevice::ReadOnly)) {
      job->reply(mimeFor(path), file);
      return;
    }
  }
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

void OfflineGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  // Blocked requests are recorded too, in arrival order.
  seen_.append(url);
  if (url.scheme() != QLatin1String(kScheme)) info.block(true);
}

}  // namespace quill
