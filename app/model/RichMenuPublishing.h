#pragma once

// What the rich-menu operations of the application model report, and the hash
// that tells whether a published design was edited since.

#include "core/richmenu/RichMenuDesign.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace OstrelApp {

struct RichMenuPublishError
{
    enum class Kind {
        Invalid,        // blocking findings of the validator (messages)
        Line,           // LINE refused or could not be reached (text)
        ForeignDefault, // LINE's default menu is another service's
    };

    Kind kind = Kind::Line;
    QStringList messages{}; // Invalid
    QString text{};         // Line

    static RichMenuPublishError invalid(QStringList messages) { return {Kind::Invalid, std::move(messages), {}}; }
    static RichMenuPublishError line(QString text) { return {Kind::Line, {}, std::move(text)}; }
    static RichMenuPublishError foreignDefault() { return {Kind::ForeignDefault, {}, {}}; }

    // The user-facing text: the count and at most five of the findings, LINE's
    // text as it is, or the foreign-menu warning.
    QString errorDescription() const;

    friend bool operator==(const RichMenuPublishError &, const RichMenuPublishError &) = default;
};

// The SHA-256, in 64 lower-case hexadecimal digits, of the design's JSON form with
// its publication state left out (status draft, no published record, updatedAt
// at the epoch): equal for two designs that differ only in those.
QString contentHash(const Ostrel::RichMenuDesign &design);

// The key under which the hash of the last published form of a design is kept.
QString publishedHashKey(const QString &accountId, const QString &designId);

// The hashes of the account's published designs, by design id, as the support
// folder's file of them holds them; from any thread (the designs' reading).
QHash<QString, QString> readPublishedHashes(const QString &accountId);
// Keeps the hash of the design's form just published; from any thread (the
// publish writes it on a worker, with its record).
void recordPublishedHash(const QString &accountId, const QString &designId, const QString &hash);

} // namespace OstrelApp
