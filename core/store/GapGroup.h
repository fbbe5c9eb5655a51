#pragma once

#include "core/store/GapItem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Ostrel {

// Open questions that read as one: the same question key, or similar enough to
// the group's first (newest) question.
struct GapGroup
{
    QString normalized; // the question key of the first item
    QString representative; // the first item's question
    QList<GapItem> items; // newest first

    // The key, "#" and the first item's id (0 without items).
    QString id() const;
    qsizetype count() const { return items.size(); }
    // The newest createdAt; the distant past without items.
    QDateTime latest() const;
    // The distinct wordings (by width, case and punctuation, not filler words),
    // first occurrence kept: the representative first, then the aliases.
    QStringList variants() const;

    friend bool operator==(const GapGroup &, const GapGroup &) = default;
};

} // namespace Ostrel
