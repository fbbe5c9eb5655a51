#pragma once

#include <QDateTime>
#include <QString>

namespace Ostrel {

// One open customer question that found no answer, as read back.
struct GapItem
{
    qint64 id = 0; // the row, also the item's identity
    QString userId;
    QString question; // as the customer wrote it
    QString reason;
    QDateTime createdAt;

    friend bool operator==(const GapItem &, const GapItem &) = default;
};

} // namespace Ostrel
