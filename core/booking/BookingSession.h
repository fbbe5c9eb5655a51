#pragma once

// The unfinished booking or quote dialogue of one customer, carried between the
// customer's messages in the account database (one row per customer). The
// dialogue reads and returns it on every turn; a quote dialogue leaves `date` and
// `time` unused.

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace Ostrel {

struct BookingSession
{
    QString userId{};
    std::optional<QString> date{}; // "yyyy-MM-dd"
    std::optional<QString> time{}; // "HH:mm"
    // Collected answers by question key (BookingField::key).
    QMap<QString, QString> values{};
    // Keys of optional questions asked once; they are not asked again.
    QSet<QString> askedOptional{};
    // The summary was shown; the next message confirms or asks for a change.
    bool awaitingConfirm = false;
    // The change menu was shown; the next message names the item to change.
    bool choosingField = false;
    // The item being changed: a question key, "date" or "time".
    std::optional<QString> editingKey{};
    // The optional question asked by the previous reply.
    std::optional<QString> askingKey{};
    // Unusable answers in a row.
    int misses = 0;
    QDateTime startedAt{};
    QDateTime updatedAt{};

    BookingSession() = default;
    // A fresh dialogue: nothing collected, last updated when it started.
    BookingSession(QString userId, QDateTime startedAt);

    friend bool operator==(const BookingSession &, const BookingSession &) = default;
};

} // namespace Ostrel
