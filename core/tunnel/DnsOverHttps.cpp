/*
 * Polls a JSON DNS endpoint until a host name has an address record. waitForDNS drives the loop;
 * each round sends one GET through TunnelHttp and reduces the reply to a yes or no. A failed query
 * counts as a no and does not end the wait.
 */
#include "core/tunnel/DnsOverHttps.h"

#include "core/tunnel/TunnelHttp.h"
#include "core/util/Json.h"

#include <QDeadlineTimer>
#include <QUrlQuery>

#include <QCoro/QCoroTimer>

namespace Ostrel {

QUrl DnsOverHttps::queryUrl(const QUrl &endpoint, const QString &host)
{
    QUrl url = endpoint;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), host);
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("A"));
    url.setQuery(query);
    return url;
}

bool DnsOverHttps::answerHasARecord(const QByteArray &body)
{
    const auto object = Json::parseObject(body);
    if (!object)
        return false;
    if (Json::wholeNumber(object->value(u"Status")) != 0)
        return false;
    const QJsonValue answers = object->value(u"Answer");
    if (!answers.isArray())
        return false;
    for (const QJsonValue &answer : answers.toArray()) {
        // Type 1 is an A record. A CNAME may be listed before it, so the search goes past entries
        // of other types.
        if (answer.isObject() && Json::wholeNumber(answer.toObject().value(u"type")) == 1)
            return true;
    }
    return false;
}

QCoro::Task<bool> DnsOverHttps::dohHasARecord(Settings settings, QString host)
{
    QNetworkRequest request(queryUrl(settings.endpoint, host));
    request.setRawHeader("Accept", "application/dns-json");
    const auto answer = co_await TunnelHttp::get(request, settings.queryTimeout);
    co_return answer && answer->status == 200 && answerHasARecord(answer->body);
}

QCoro::Task<bool> DnsOverHttps::waitForDNS(Settings settings, QString host, std::chrono::milliseconds timeout,
                                           Pause pause)
{
    if (host.isEmpty())
        co_return false;
    const QDeadlineTimer deadline(timeout);
    bool previous = false;
    // The deadline is looked at between rounds only. With the default settings a last round can
    // add a 5 s query and a 3 s pause to the time-out.
    while (!deadline.hasExpired()) {
        const bool found = co_await dohHasARecord(settings, host);
        if (found && previous)
            co_return true;
        // A no resets this, so yes, no, yes, yes succeeds at the fourth answer.
        previous = found;
        if (!pause) {
            co_await QCoro::sleepFor(settings.queryInterval);
        } else if (!co_await pause(settings.queryInterval)) {
            co_return false;
        }
    }
    co_return false;
}

} // namespace Ostrel
