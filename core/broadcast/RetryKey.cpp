#include "core/broadcast/RetryKey.h"

#include <algorithm>

namespace Ostrel::RetryKey {

namespace {

constexpr quint64 timeMask = (quint64(1) << 48) - 1;

} // namespace

QUuid fromText(const QString &text)
{
    if (text.size() != 36)
        return {};
    return QUuid::fromString(text);
}

QString text(const QUuid &key)
{
    return key.toString(QUuid::WithoutBraces);
}

QUuid make(const QDateTime &now)
{
    QUuid key = QUuid::createUuid();
    const quint64 ms = quint64(std::max<qint64>(0, now.toMSecsSinceEpoch())) & timeMask;
    key.data1 = uint(ms >> 16);
    key.data2 = ushort(ms & 0xFFFF);
    key.data3 = ushort(0x7000 | (key.data3 & 0x0FFF));
    key.data4[0] = uchar(0x80 | (key.data4[0] & 0x3F));
    return key;
}

std::optional<QDateTime> madeAt(const QUuid &key)
{
    if (key.isNull() || (key.data3 >> 12) != 7 || (key.data4[0] & 0xC0) != 0x80)
        return std::nullopt;
    const quint64 ms = (quint64(key.data1) << 16) | key.data2;
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

bool recognised(const QUuid &key, const QDateTime &now)
{
    const std::optional<QDateTime> made = madeAt(key);
    if (!made)
        return false;
    const qint64 age = made->msecsTo(now);
    const qint64 lifetimeMs = std::chrono::milliseconds(lifetime - margin).count();
    const qint64 marginMs = std::chrono::milliseconds(margin).count();
    return age <= lifetimeMs && age >= -marginMs;
}

} // namespace Ostrel::RetryKey
