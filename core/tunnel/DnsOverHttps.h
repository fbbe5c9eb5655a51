#pragma once

// Asks the tunnel vendor's DNS-over-HTTPS JSON endpoint whether a new public host
// name resolves yet. A name counts as resolved after two positive answers in a row.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace Ostrel {

class DnsOverHttps
{
public:
    struct Settings
    {
        QUrl endpoint;
        std::chrono::milliseconds queryTimeout{5'000};
        std::chrono::milliseconds queryInterval{3'000};
    };

    // The endpoint with the query items "name" = host and "type" = "A", in that order.
    static QUrl queryUrl(const QUrl &endpoint, const QString &host);

    // True when the body is a JSON object whose "Status" is the integer 0 and whose
    // "Answer" list holds an object with "type" the integer 1.
    static bool answerHasARecord(const QByteArray &body);

    // One query; false on any failure, a time-out, a status other than 200, or a body
    // that is not a positive answer.
    static QCoro::Task<bool> dohHasARecord(Settings settings, QString host);

    // Waits between two queries; false when the wait was ended (its owner went).
    using Pause = std::function<QCoro::Task<bool>(std::chrono::milliseconds)>;

    // Queries until two answers in a row are positive (true) or the time-out passes
    // (false); an empty host name is false at once. Between queries it waits through
    // `pause` (a plain timer when empty), and returns false when that wait is ended.
    static QCoro::Task<bool> waitForDNS(Settings settings, QString host, std::chrono::milliseconds timeout,
                                        Pause pause = {});
};

} // namespace Ostrel
