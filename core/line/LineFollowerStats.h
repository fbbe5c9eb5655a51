#pragma once

// The follower counts of one day. Counts are whole JSON numbers or absent.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Ostrel {

struct LineFollowerStats
{
    QString status = QStringLiteral("unready");
    std::optional<qint64> followers{};
    std::optional<qint64> targetedReaches{};
    std::optional<qint64> blocks{};

    bool isReady() const { return status == u"ready"; }

    static LineFollowerStats parse(const QByteArray &bytes);

    friend bool operator==(const LineFollowerStats &, const LineFollowerStats &) = default;
};

} // namespace Ostrel
