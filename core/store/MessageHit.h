#pragma once

#include <QDateTime>
#include <QString>

namespace Ostrel {

// One message found by the conversations search.
struct MessageHit
{
    qint64 id = 0; // the message's row, also the hit's identity
    QString userId;
    QString role;
    QString text;
    QDateTime createdAt;

    friend bool operator==(const MessageHit &, const MessageHit &) = default;
};

} // namespace Ostrel
