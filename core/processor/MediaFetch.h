#pragma once

// Fetches customers' media from addresses outside LINE: an image or file that the
// customer's app keeps elsewhere ("external" content) and LINE's sticker
// pictures. Only a 2xx answer counts as content; anything else is a failure
// described as "HTTP <status>", so an error page is never stored as the
// customer's file. Content is cut off once it passes the caller's limit.

#include "core/util/Expected.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace Ostrel::MediaFetch {

// A transfer that makes no progress for this long is given up.
inline constexpr int timeoutMs = 180'000;
// The most a fetch held in the account's line of events may take in all (an
// image or a sticker picture): the account's later replies wait for it, and
// LINE's reply tokens do not wait long.
inline constexpr int inlineLimitMs = 20'000;

struct Failure
{
    enum class Reason { Request, TooLarge, Storage };

    Reason reason = Reason::Request;
    QString description; // "HTTP 404", the transport's reason, or the storage's

    friend bool operator==(const Failure &, const Failure &) = default;
};

struct Fetched
{
    int status = 0;
    QByteArray body;
};

// The whole answer in memory, at most `maxBytes`, within `limitMs` in all (a
// fetch that takes longer fails as "下載逾時").
QCoro::Task<Expected<Fetched, Failure>> bytes(QUrl url, qint64 maxBytes, int limitMs = inlineLimitMs);

// Streams the answer into `path` (created new, 0600), at most `maxBytes`, for as
// long as it keeps moving (a background download); the
// file is removed again on any failure. Returns the number of bytes written.
QCoro::Task<Expected<qint64, Failure>> toFile(QUrl url, QString path, qint64 maxBytes);

} // namespace Ostrel::MediaFetch
