#pragma once

// One outgoing HTTP request through a QNetworkAccessManager, awaited as a
// coroutine, for the local and public health probes and the webhook forwarder.
// Redirects are never followed (a forwarded webhook carries LINE's signature and
// must not be sent on to wherever a 3xx points), nothing is cached and no
// cookies are sent or kept. The time-out is our own timer over the whole
// exchange, so a time-out is told apart from any other failure.

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace Ostrel {
class Waits;
}

namespace Ostrel::HttpFetch {

struct Result
{
    std::optional<int> status; // an HTTP answer came (0 when it had no status line)
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    // When no answer came: Qt's code (TimeoutError after our time-out) and its text.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    qint64 elapsedMs = 0; // from just before sending to the answer or the failure
    bool ended = false;   // the caller's waits were ended: its owner is being destroyed

    bool answered() const { return status.has_value(); }
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// A request to `url` with the settings every caller wants: no redirects
// followed, no cache, no cookies.
QNetworkRequest request(const QUrl &url);

// Sends and awaits the outcome; never throws. The manager must live on the
// calling thread and outlive the call. With `waits`, the await is one of the
// owner's waits: when the owner ends them, the call returns at once with
// `ended` (the reply then goes with its manager).
QCoro::Task<Result> send(QNetworkAccessManager &client, QByteArray verb, QNetworkRequest request, QByteArray body,
                         std::chrono::milliseconds timeout, Waits *waits = nullptr);

// A manager for a short run of requests (a probe), proxy-free for loopback. It
// is handed to the event loop for deletion, so that it never dies inside the
// call chain of one of its own replies.
class TransientClient
{
public:
    TransientClient();
    ~TransientClient();
    TransientClient(const TransientClient &) = delete;
    TransientClient &operator=(const TransientClient &) = delete;
    QNetworkAccessManager &operator*() const { return *m_client; }

private:
    QNetworkAccessManager *m_client;
};

// The text that stands for a time-out in results and logs.
QString timeoutText();

} // namespace Ostrel::HttpFetch
