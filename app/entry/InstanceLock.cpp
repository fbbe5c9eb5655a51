#include "app/entry/InstanceLock.h"

namespace OstrelApp {

InstanceLock::InstanceLock(const QString &folder) : m_file(folder + u'/' + fileName)
{
    // The first instance holds the lock for as long as it runs, so age says
    // nothing; only a holder that no longer exists makes the lock stale.
    m_file.setStaleLockTime(0);
}

bool InstanceLock::tryLock()
{
    return m_file.tryLock(0);
}

QString InstanceLock::refusal() const
{
    switch (m_file.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        if (m_file.getLockInfo(&pid, &host, &application))
            return QStringLiteral("Vorsk 已在執行（程序 %1），但沒有回應開啟視窗的要求。請等它恢復，或結束該程序後再開啟。")
                .arg(pid);
        return QStringLiteral("Vorsk 已在執行，但沒有回應開啟視窗的要求。請等它恢復，或結束該程序後再開啟。");
    }
    case QLockFile::PermissionError:
        return QStringLiteral("無法在資料夾中建立鎖定檔 %1（沒有權限），Vorsk 無法啟動。").arg(fileName);
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("無法建立鎖定檔 %1，Vorsk 無法啟動。").arg(fileName);
}

} // namespace OstrelApp
