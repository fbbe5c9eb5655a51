#pragma once

#include <QDateTime>
#include <QString>

namespace Ostrel {

// One image uploaded to the account's hosted image space, a row of "media_asset".
struct MediaAsset
{
    QString url; // the public address; also the record's identity
    QString key; // the image's key at the hosting service, by which it is deleted there
    qint64 bytes = 0;
    qint64 width = 0;
    qint64 height = 0;
    QDateTime createdAt; // the upload sets the current time

    const QString &id() const { return url; }

    friend bool operator==(const MediaAsset &, const MediaAsset &) = default;
};

} // namespace Ostrel
