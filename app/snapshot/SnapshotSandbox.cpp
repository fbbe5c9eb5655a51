#include "app/snapshot/SnapshotSandbox.h"

#include "core/platform/KeychainStore.h"

#include <QDir>

namespace OstrelApp {

SnapshotSandbox::SnapshotSandbox(bool offscreen)
    : m_systemTemp(QDir::tempPath()),
      m_root(m_systemTemp + QStringLiteral("/vorsk-snapshot-XXXXXX"))
{
    if (!m_root.isValid()) {
        m_error = QStringLiteral("無法建立截圖模式的暫存資料夾：") + m_root.errorString();
        return;
    }
    const QDir root(m_root.path());
    const std::pair<const char *, const char *> homes[] = {
        {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"}, {"TMPDIR", "tmp"},
    };
    for (const auto &[variable, folder] : homes) {
        if (!root.mkpath(QString::fromLatin1(folder))) {
            m_error = QStringLiteral("無法建立截圖模式的暫存資料夾：") + root.filePath(QString::fromLatin1(folder));
            return;
        }
    }
    for (const auto &[variable, folder] : homes)
        qputenv(variable, QFile::encodeName(root.filePath(QString::fromLatin1(folder))));
    // Qt wants a private runtime folder; a desktop session has one already.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && root.mkpath(QStringLiteral("runtime"))) {
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
    }
    if (offscreen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Ostrel::KeychainStore::keepInProcessOnly();
    m_ready = true;
}

SnapshotSandbox::~SnapshotSandbox() = default;

} // namespace OstrelApp
