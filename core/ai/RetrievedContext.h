#pragma once

// The document passages chosen to ground one model answer, in rank order.

#include "core/store/ChunkHit.h"

#include <QList>
#include <QString>

namespace Ostrel {

struct RetrievedContext
{
    QList<ChunkHit> hits;

    bool isEmpty() const { return hits.isEmpty(); }
    // Each hit numbered from 1 as "資料N：" and its block ("【heading】\n" and the
    // content, or the content alone), joined by blank lines. No document titles.
    QString text() const;
    // "doc:" and the passages' identifiers joined by ",": what the stored reply
    // records as its source.
    QString sourceLabel() const;

    friend bool operator==(const RetrievedContext &, const RetrievedContext &) = default;
};

} // namespace Ostrel
