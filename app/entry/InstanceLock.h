#pragma once

// The lock file that keeps a second full instance off the same data. The session
// bus name (SingleInstance) is the polite way in: a later launch asks the first to
// show itself. But a first instance that is frozen does not answer that call, and
// one started without a session bus cannot be asked at all; the lock file in the
// support folder still tells a later launch that the data is in use, so it never
// starts a second service and a second tunnel over it.

#include <QLockFile>
#include <QString>

namespace OstrelApp {

class InstanceLock final
{
    Q_DISABLE_COPY_MOVE(InstanceLock)

public:
    static inline const QString fileName = QStringLiteral("vorsk.lock");

    // The lock file in `folder` (not taken yet).
    explicit InstanceLock(const QString &folder);

    // Takes the lock without waiting. A lock left by a process that has ended is
    // taken over; one held by a running process, however long, is not.
    bool tryLock();

    // Why this launch cannot start, for the user, once tryLock has failed.
    QString refusal() const;

private:
    QLockFile m_file;
};

} // namespace OstrelApp
