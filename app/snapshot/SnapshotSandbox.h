#pragma once

// The throw-away surroundings of a screenshot run, set up before the application
// object exists: a fresh private folder becomes the data, configuration, cache and
// temporary home of the process, so everything the model, its stores and the event
// log write lands there and goes with it; the keyring is never reached (secrets
// stay in the process); and Qt draws offscreen, so nothing appears on the desktop
// and the images do not depend on it.

#include <QString>
#include <QTemporaryDir>

namespace OstrelApp {

class SnapshotSandbox final
{
public:
    // `offscreen`: Qt draws nowhere on the desktop (every run but the editor demonstration).
    explicit SnapshotSandbox(bool offscreen = true);
    ~SnapshotSandbox();
    SnapshotSandbox(const SnapshotSandbox &) = delete;
    SnapshotSandbox &operator=(const SnapshotSandbox &) = delete;

    // False when the private folder could not be made; nothing was changed then.
    bool isReady() const { return m_ready; }
    QString errorText() const { return m_error; }
    // The system's temporary folder as it was before the run took it over.
    const QString &systemTemporaryFolder() const { return m_systemTemp; }
    QString root() const { return m_root.path(); }

private:
    QString m_systemTemp;
    QTemporaryDir m_root;
    bool m_ready = false;
    QString m_error;
};

} // namespace OstrelApp
