#pragma once

// The statistics of one sent request or of one aggregation unit. Read leniently;
// taps on the same link address add up to one entry.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

struct LineMessageStats
{
    struct Click
    {
        QString url{};
        std::optional<qint64> click{};
        std::optional<qint64> uniqueClick{};

        const QString &id() const { return url; }
        friend bool operator==(const Click &, const Click &) = default;
    };

    std::optional<qint64> delivered{};
    std::optional<qint64> uniqueImpression{};
    std::optional<qint64> uniqueClick{};
    std::optional<qint64> uniqueMediaPlayed{};
    QList<Click> clicks{};
    QDateTime fetchedAt = QDateTime::currentDateTimeUtc();

    // The four counts are read from "overview", never from the top level.
    static LineMessageStats parse(const QByteArray &bytes);

    friend bool operator==(const LineMessageStats &, const LineMessageStats &) = default;
};

} // namespace Ostrel
