#pragma once

// The account's image space at the image-hosting service: its identifier and the
// usage figures last reported. The space's credential lives in the keychain,
// never here.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

struct MediaSettings
{
    QString storeId{}; // empty while the account has no image space
    qint64 quotaBytes = 0;
    qint64 usedBytes = 0;
    qint64 imageCount = 0;
    std::optional<QDateTime> checkedAt{}; // when the figures were last fetched

    bool isPaired() const { return !storeId.isEmpty(); }

    // "checkedAt" is written only when present and may be missing or null.
    QJsonObject toJson() const;
    static std::optional<MediaSettings> fromJson(const QJsonValue &value);

    friend bool operator==(const MediaSettings &, const MediaSettings &) = default;
};

} // namespace Ostrel
