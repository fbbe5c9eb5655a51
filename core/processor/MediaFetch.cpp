#include "core/processor/MediaFetch.h"

#include <QFile>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::MediaFetch {

namespace {

bool isSuccess(const QVariant &status)
{
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

// The coroutine resumes inside the reply's finished signal and may end there; the
// reply and its manager are therefore deleted later, never while they signal.
struct LaterDeleter
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Runs one GET and hands every chunk of a 2xx body to `sink`, which answers
// false to stop the transfer. Returns the status, or the failure.
// `limitMs` bounds the whole exchange when set: Qt's transfer time-out only
// ends a transfer that stops moving, not one that trickles.
QCoro::Task<Expected<int, Failure>> fetch(QUrl url, qint64 maxBytes, std::function<bool(const QByteArray &)> sink,
                                          std::optional<int> limitMs)
{
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> network(new QNetworkAccessManager);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(network->get(request));
    QNetworkReply *raw = reply.get();

    qint64 received = 0;
    bool overLimit = false;
    bool sinkStopped = false;
    // abort() finishes the reply at once; from inside its own signal that would
    // resume this coroutine mid-signal, so it is posted.
    const auto stop = [raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection); };
    bool overTime = false;
    QTimer *limit = nullptr;
    if (limitMs) {
        // Owned by the reply, so it never fires after the reply is gone.
        limit = new QTimer(raw);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, raw, [raw, &overTime, stop] {
            if (!raw->isFinished()) {
                overTime = true;
                stop();
            }
        });
        limit->start(*limitMs);
    }
    const auto drain = [&] {
        if (overLimit || sinkStopped)
            return;
        if (!isSuccess(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute))) {
            raw->readAll();
            return;
        }
        const QByteArray chunk = raw->readAll();
        if (chunk.isEmpty())
            return;
        if (received + chunk.size() > maxBytes) {
            overLimit = true;
            stop();
            return;
        }
        received += chunk.size();
        if (!sink(chunk)) {
            sinkStopped = true;
            stop();
        }
    };
    raw->setReadBufferSize(1024 * 1024);
    const std::array connections{
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw,
                         [&] {
                             const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
                             if (isSuccess(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute))
                                 && length.isValid() && length.toLongLong() > maxBytes) {
                                 overLimit = true;
                                 stop();
                             }
                         }),
        QObject::connect(raw, &QNetworkReply::readyRead, raw, drain),
    };
    co_await raw;
    if (limit)
        limit->stop();
    drain();
    for (const auto &connection : connections)
        QObject::disconnect(connection);

    if (overLimit)
        co_return unexpected(Failure{Failure::Reason::TooLarge, QStringLiteral("檔案太大")});
    if (overTime)
        co_return unexpected(Failure{Failure::Reason::Request, QStringLiteral("下載逾時")});
    if (sinkStopped)
        co_return unexpected(Failure{Failure::Reason::Storage, QStringLiteral("無法儲存檔案")});
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !isSuccess(status))
        co_return unexpected(Failure{Failure::Reason::Request, QStringLiteral("HTTP ") + QString::number(status.toInt())});
    if (raw->error() != QNetworkReply::NoError || !status.isValid())
        co_return unexpected(Failure{Failure::Reason::Request, raw->errorString()});
    co_return status.toInt();
}

} // namespace

QCoro::Task<Expected<Fetched, Failure>> bytes(QUrl url, qint64 maxBytes, int limitMs)
{
    Fetched fetched;
    std::function<bool(const QByteArray &)> sink = [&](const QByteArray &chunk) {
        fetched.body += chunk;
        return true;
    };
    auto status = co_await fetch(std::move(url), maxBytes, std::move(sink), limitMs);
    if (!status)
        co_return unexpected(std::move(status).error());
    fetched.status = *status;
    co_return fetched;
}

QCoro::Task<Expected<qint64, Failure>> toFile(QUrl url, QString path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        co_return unexpected(Failure{Failure::Reason::Storage, file.errorString()});
    qint64 written = 0;
    std::function<bool(const QByteArray &)> sink = [&](const QByteArray &chunk) {
        if (file.write(chunk) != chunk.size())
            return false;
        written += chunk.size();
        return true;
    };
    auto status = co_await fetch(std::move(url), maxBytes, std::move(sink), std::nullopt);
    if (status && !file.flush())
        status = unexpected(Failure{Failure::Reason::Storage, file.errorString()});
    file.close();
    if (!status) {
        file.remove();
        co_return unexpected(std::move(status).error());
    }
    co_return written;
}

} // namespace Ostrel::MediaFetch
