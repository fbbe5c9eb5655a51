/*
 * Holds the delivery counts of one day together with the status that says whether they can be
 * used. parse() fills the struct from LINE's answer, and callers ask isReady() before relying on
 * the numbers. An empty count means no number is known, which differs from zero.
 */
#pragma once

// The messages LINE delivered on one day, by sending route. Read leniently.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Ostrel {

struct LineDeliveryStats
{
    QString status = QStringLiteral("unready");
    std::optional<qint64> apiReply{};
    std::optional<qint64> apiPush{};
    std::optional<qint64> apiMulticast{};
    std::optional<qint64> apiBroadcast{};
    std::optional<qint64> apiNarrowcast{};
    std::optional<qint64> broadcast{};
    std::optional<qint64> targeting{};
    std::optional<qint64> autoResponse{};
    std::optional<qint64> welcomeResponse{};
    std::optional<qint64> chat{};

    LineDeliveryStats() = default;
    explicit LineDeliveryStats(QString status) : status(std::move(status)) {}

    // An exact, case-sensitive comparison; any other status counts as not ready.
    bool isReady() const { return status == u"ready"; }

    static LineDeliveryStats parse(const QByteArray &bytes);

    friend bool operator==(const LineDeliveryStats &, const LineDeliveryStats &) = default;
};

} // namespace Ostrel
