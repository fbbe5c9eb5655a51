#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Ostrel {

// One customer's request for a person, a row of "handoff_request". A customer has
// at most one open request; asking again while it is open bumps it.
struct HandoffRequest
{
    static inline const QString statusOpen = QStringLiteral("open");
    static inline const QString statusResolved = QStringLiteral("resolved");

    std::optional<qint64> id; // absent until stored
    QString userId;
    QString reason; // in the decision chain's words; may be empty
    QString question; // the text that triggered it; may be empty
    qint64 count = 1; // times asked while open
    QString status = statusOpen;
    QDateTime createdAt;
    QDateTime lastAt;
    std::optional<QDateTime> resolvedAt;

    // The short label that the queue, banners and digest show.
    QString reasonLabel() const;

    friend bool operator==(const HandoffRequest &, const HandoffRequest &) = default;
};

} // namespace Ostrel
