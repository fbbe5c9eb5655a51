#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Ostrel {

// The staff's note on one customer: free tags, a memo and the block flag with which
// the shop tells the assistant not to answer. Stored while it is not empty.
struct CustomerNote
{
    QString userId;
    QStringList tags; // in stored order
    QString memo;
    bool blocked = false; // shown as the blacklist
    QDateTime updatedAt;

    // The tags the editors always offer besides those in use.
    static const QStringList &suggestedTags();

    // The empty note of a customer, made now.
    static CustomerNote empty(const QString &userId, const QDateTime &now);

    // No tags, an empty memo (spaces count as text) and not blocked.
    bool isEmpty() const;
    // "標籤：…" and "店家備忘：…" lines for the model's prompt; never the block flag.
    QString promptText() const;

    // The stored tags text to a list: split at ",", trimmed of spaces and tabs,
    // empty pieces dropped.
    static QStringList splitTags(const QString &stored);
    // A tag as it may be stored: trimmed, and with every "," (the stored
    // separator, which would split it on the next read) made a full-width "，".
    static QString cleanTag(const QString &tag);

    friend bool operator==(const CustomerNote &, const CustomerNote &) = default;
};

} // namespace Ostrel
