#pragma once

// The month's message quota.

#include <QDateTime>

#include <optional>

namespace Ostrel {

struct LineQuota
{
    std::optional<qint64> limit{}; // absent: the account has no monthly limit
    qint64 used = 0;
    QDateTime fetchedAt{};

    // limit − used, never below 0; absent without a limit.
    std::optional<qint64> remaining() const;
    // used ÷ limit, not capped; 0 for a limit below 1; absent without a limit.
    std::optional<double> ratio() const;

    friend bool operator==(const LineQuota &, const LineQuota &) = default;
};

} // namespace Ostrel
