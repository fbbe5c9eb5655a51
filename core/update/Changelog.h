#pragma once

// The release notes' small Markdown grammar and the one version comparison of
// the program. The notes have one "## " heading per release (topmost newest),
// bullet lines ("- ", "* " or "・") that may start with a category marker and
// a colon ("修正：…"), and plain text lines; everything else is ignored and no
// inline Markdown is interpreted. Both functions are pure and never fail.

#include "core/update/ChangelogEntry.h"

#include <QList>
#include <QString>

namespace Ostrel::Changelog {

// The releases in document order, cut to the first `limit`.
QList<ChangelogEntry> parse(const QString &text, qsizetype limit);

// True when `candidate` is strictly greater than `reference`, comparing the
// dot-separated whole numbers place by place (a missing place counts as 0;
// a piece that is not a number is skipped, so "1.2.0-beta" compares as 1.2).
bool isNewer(const QString &candidate, const QString &reference);

} // namespace Ostrel::Changelog
