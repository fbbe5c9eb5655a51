#pragma once

// Passes every verified webhook of one account on, unchanged and with LINE's
// signature, to the account's forwarding URLs, so the services that received
// the channel's webhooks before keep receiving them. One independent delivery
// per URL, with retries; per URL a status with daily counters that drives the
// owner's failure and recovery alerts. Also the one-off signed test request of
// the settings page.
//
// A serialized service: a QObject whose operations run on its own thread (the
// thread of the URL client it is given); deliveries interleave while they wait
// for a request or a retry pause. forward() may be called from any thread.

#include "core/foundation/EventLog.h"
#include "core/server/ForwardAttemptResult.h"
#include "core/server/ForwardReceipt.h"
#include "core/server/ForwardTargetStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace Ostrel {

class WebhookForwarder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebhookForwarder)

public:
    struct Event
    {
        enum class Kind {
            Failing,   // consecutive failures reached the threshold exactly
            Recovered, // a success after at least threshold consecutive failures
        };
        Kind kind = Kind::Failing;
        QString url;
        int count = 0;   // Failing: the threshold
        QString error;   // Failing: the last message

        friend bool operator==(const Event &, const Event &) = default;
    };

    using Statuses = QMap<QString, ForwardTargetStatus>;
    using ThresholdProvider = std::function<int()>;
    using StatusHandler = std::function<void(const Statuses &)>;
    using EventHandler = std::function<void(const Event &)>;

    static constexpr std::chrono::milliseconds requestTimeout{10000};
    // The timers of the schedule may fire late on a busy machine.
    static constexpr std::chrono::milliseconds scheduleSlack{2000};

    // `session` must live on this object's thread and outlive it; the retry
    // delays are the pauses (seconds) before the second, third … attempt.
    WebhookForwarder(QNetworkAccessManager *session, EventLog &log, QList<double> retryDelays, QString accountName,
                     QObject *parent = nullptr);
    ~WebhookForwarder() override;

    // The longest one delivery may take: each attempt's time-out and each pause
    // between attempts, plus the slack for timers that fire late.
    std::chrono::milliseconds longestDelivery() const;

    // Replaces the threshold provider (default: 3) and both handlers.
    void setHandlers(ThresholdProvider threshold, StatusHandler onStatus, EventHandler onEvent);
    Statuses currentStatuses() const { return m_statuses; }

    // One delivery task per URL, in list order; returns at once. Any thread.
    // The receipt, when given, learns how many deliveries start before this
    // returns, and then whether one was accepted and when each has ended.
    void forward(QByteArray body, std::optional<QString> signature, QList<QUrl> urls,
                 std::shared_ptr<ForwardReceipt> receipt = {});

    // One URL: sends, retries after each failure while delays remain, records
    // only the last attempt.
    QCoro::Task<void> deliver(QByteArray body, std::optional<QString> signature, QUrl url,
                              std::shared_ptr<ForwardReceipt> receipt = {});
    // Counts one finished delivery into the URL's status.
    void record(const QUrl &url, const ForwardAttemptResult &result);

    // One POST of the raw body; never fails.
    static QCoro::Task<ForwardAttemptResult> send(QByteArray body, std::optional<QString> signature, QUrl url,
                                                  QNetworkAccessManager *session, std::chrono::milliseconds timeout);
    // One signed test request with an empty event list; nothing recorded or logged.
    static QCoro::Task<ForwardAttemptResult> test(QUrl url, QString channelSecret, QString destination,
                                                  QNetworkAccessManager *session);
    // The text for a request that got no answer.
    static QString describe(QNetworkReply::NetworkError code, const QString &localizedDescription);
    // The day key of an instant in local time, without leading zeros ("2026-1-5").
    static QString dayString(const QDateTime &instant);

    QString tag() const { return m_tag; }

    // The wall clock of the counters; tests move it across midnight.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    QNetworkAccessManager *m_session;
    EventLog &m_log;
    QList<double> m_retryDelays;
    Statuses m_statuses;
    StatusHandler m_onStatus;
    EventHandler m_onEvent;
    ThresholdProvider m_threshold;
    QString m_tag;
    std::function<QDateTime()> m_clock;
};

} // namespace Ostrel
