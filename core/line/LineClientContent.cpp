// Streaming a customer's content to a file. A customer's file can be far larger
// than anything worth holding in memory, so the bytes are written as they arrive
// and the request is cut off once they pass the limit.

#include "core/line/LineClient.h"

#include "core/line/InboundMedia.h"
#include "core/util/Files.h"
#include "core/util/Ids.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>

#include <QCoro/QCoroNetworkReply>

#include <array>
#include <cstdio>

namespace Ostrel {

namespace {

// The hidden file a download is written to: sweeping leaves dot-files alone, and
// no reader takes it for a stored file.
QString partialName(const QString &name)
{
    return u'.' + name + u'.' + Ids::shortId() + QStringLiteral(".part");
}

ContentDownloadError tooLarge(qint64 maxBytes)
{
    const qint64 megabytes = std::max<qint64>(1, maxBytes / (1024 * 1024));
    return {ContentDownloadError::Reason::TooLarge, std::nullopt,
            QStringLiteral("檔案超過 %1 MB，未儲存").arg(megabytes)};
}

ContentDownloadError storageFailure(const QString &reason)
{
    return {ContentDownloadError::Reason::Storage, std::nullopt, QStringLiteral("無法儲存檔案：") + reason};
}

bool isSuccess(const QVariant &status)
{
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

} // namespace

QCoro::Task<Expected<qint64, ContentDownloadError>> LineClient::downloadContent(QString messageId, ContentPart part,
                                                                                  QString directory, QString name,
                                                                                  qint64 maxBytes, std::optional<int> timeoutMs)
{
    using Reason = ContentDownloadError::Reason;
    const std::optional<QString> finalPath = InboundMedia::storedFilePath(directory, name);
    if (!finalPath)
        co_return unexpected(storageFailure(QStringLiteral("檔名不合法")));
    const std::optional<QString> token = currentToken();
    if (!token)
        co_return unexpected(ContentDownloadError{Reason::Request, missingTokenError(), QString()});
    if (!Files::ensureDirectory(directory))
        co_return unexpected(storageFailure(QStringLiteral("無法建立資料夾")));

    QFile file(QDir(directory).filePath(partialName(name)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        co_return unexpected(storageFailure(file.errorString()));

    QString path = QStringLiteral("/v2/bot/message/") + messageId + QStringLiteral("/content");
    if (part == ContentPart::Preview)
        path += QStringLiteral("/preview");
    Request request{.method = "GET", .path = path, .host = Host::Data, .timeoutMs = timeoutMs};
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(start(request, *token));
    QNetworkReply *raw = reply.get();

    qint64 written = 0;
    bool overLimit = false;
    QString writeError;
    QByteArray failureBody; // the body of an HTTP failure, for its message
    constexpr qsizetype maxFailureBody = 64 * 1024;

    // Stops the transfer from outside the signal that noticed the reason: abort()
    // finishes the reply at once, which would resume this coroutine mid-signal.
    const auto stop = [raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection); };
    const auto drain = [&] {
        if (overLimit || !writeError.isEmpty())
            return;
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        if (!isSuccess(status)) {
            failureBody += raw->read(maxFailureBody - failureBody.size());
            raw->readAll(); // the rest of a failure body is not needed
            return;
        }
        const QByteArray chunk = raw->readAll();
        if (written + chunk.size() > maxBytes) {
            overLimit = true;
            stop();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            stop();
            return;
        }
        written += chunk.size();
    };
    // At most a megabyte waits in memory; the rest stays in the socket until read.
    raw->setReadBufferSize(1024 * 1024);
    const std::array connections{
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw,
                         [&] {
                             const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
                             if (isSuccess(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute)) && length.isValid()
                                 && length.toLongLong() > maxBytes) {
                                 overLimit = true;
                                 stop();
                             }
                         }),
        QObject::connect(raw, &QNetworkReply::readyRead, raw, drain),
    };
    co_await raw;
    drain();
    for (const auto &connection : connections)
        QObject::disconnect(connection);

    const auto discard = [&] {
        file.close();
        file.remove();
    };
    if (overLimit) {
        discard();
        co_return unexpected(tooLarge(maxBytes));
    }
    if (!writeError.isEmpty()) {
        discard();
        co_return unexpected(storageFailure(writeError));
    }
    if (auto failure = transportFailure(raw)) {
        discard();
        co_return unexpected(ContentDownloadError{Reason::Request, std::move(*failure), QString()});
    }
    const int statusCode = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (statusCode < 200 || statusCode > 299) {
        discard();
        co_return unexpected(ContentDownloadError{Reason::Request, httpFailure(request, statusCode, failureBody), QString()});
    }
    if (raw->error() != QNetworkReply::NoError) {
        // The connection broke off after the answer began: the file is incomplete.
        discard();
        co_return unexpected(ContentDownloadError{
            Reason::Request, LineAPIError{-1, QStringLiteral("網路錯誤：") + raw->errorString(), QString()}, QString()});
    }
    if (!file.flush()) {
        const QString reason = file.errorString();
        discard();
        co_return unexpected(storageFailure(reason));
    }
    file.close();
    // rename() replaces an earlier file of the same name in one step.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(*finalPath).constData()) != 0) {
        file.remove();
        co_return unexpected(storageFailure(QStringLiteral("無法完成檔案")));
    }
    co_return written;
}

} // namespace Ostrel
