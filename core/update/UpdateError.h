#pragma once

// The failure of an update check or download: one user-facing sentence, and the
// network's or the file system's own text for the event log.

#include <QString>

namespace Ostrel {

struct UpdateError
{
    QString message;
    QString detail{};

    QString errorDescription() const { return message; }
    // The sentence followed by the raw text: what the event log records.
    QString logText() const { return detail.isEmpty() ? message : message + u'（' + detail + u'）'; }

    friend bool operator==(const UpdateError &, const UpdateError &) = default;
};

} // namespace Ostrel
