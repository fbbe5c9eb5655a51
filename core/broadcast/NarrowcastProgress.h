#pragma once

// The progress of one narrowcast as LINE reports it. Read leniently: a missing or
// mistyped value gives an absent count, and the phase defaults to "waiting".

#include <QByteArray>
#include <QString>

#include <optional>

namespace Ostrel {

struct NarrowcastProgress
{
    QString phase = QStringLiteral("waiting");
    std::optional<qint64> successCount{};
    std::optional<qint64> failureCount{};
    std::optional<qint64> targetCount{};
    std::optional<qint64> errorCode{};
    std::optional<QString> failedDescription{};

    // Never fails: bytes that are not a JSON object read as an empty object.
    static NarrowcastProgress parse(const QByteArray &bytes);

    // The user-facing text of a failed narrowcast, by LINE's failure code.
    QString failureText() const;

    friend bool operator==(const NarrowcastProgress &, const NarrowcastProgress &) = default;
};

} // namespace Ostrel
