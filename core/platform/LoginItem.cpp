#include "core/platform/LoginItem.h"

#include "core/platform/DesktopEntry.h"
#include "core/util/Files.h"
#include "core/util/ThreadWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Ostrel::LoginItem {

namespace {

bool isFalse(const QString &value)
{
    return value.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0;
}

bool isTrue(const QString &value)
{
    return value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

bool programExists(const QString &program)
{
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

QString bundledAgentFile()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vorsk/") + agentEntryName);
}

bool hasBundledAgent()
{
    return QFileInfo(bundledAgentFile()).isFile();
}

QString autostartDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString entryFile()
{
    return autostartDirectory() + u'/' + (hasBundledAgent() ? agentEntryName : applicationEntryName);
}

Status status()
{
    const QString file = entryFile();
    if (!QFileInfo::exists(file))
        return Status::NotRegistered;
    const auto bytes = Files::readAll(file);
    if (!bytes)
        return Status::Unknown;
    const auto values = DesktopEntry::parse(*bytes);
    if (!values || !values->contains(QStringLiteral("Exec")))
        return Status::Unknown;
    if (isTrue(values->value(QStringLiteral("Hidden"))) ||
        isFalse(values->value(QStringLiteral("X-GNOME-Autostart-enabled"))))
        return Status::RequiresApproval;
    const QString program = DesktopEntry::execProgram(values->value(QStringLiteral("Exec")));
    if (program.isEmpty())
        return Status::Unknown;
    return programExists(program) ? Status::Enabled : Status::NotFound;
}

bool isEnabled()
{
    return status() == Status::Enabled;
}

QByteArray applicationEntry(const QString &program)
{
    const QString exec = DesktopEntry::quoteExecArgument(program);
    const QString text = u'[' + DesktopEntry::groupName + QStringLiteral("]\n") +
                         QStringLiteral("Type=Application\n"
                                        "Name=Vorsk\n"
                                        "Exec=") +
                         DesktopEntry::escapeValue(exec) +
                         QStringLiteral("\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

Result setEnabled(bool on)
{
    const QString file = entryFile();
    if (ThreadWatch::onWatchedThread())
        ThreadWatch::unitRan("autostart entry write", QFileInfo(file).fileName());
    if (!on) {
        QFile entry(file);
        if (entry.exists() && !entry.remove())
            return unexpected(Error{QStringLiteral("無法移除自動啟動項目 %1：%2").arg(file, entry.errorString())});
        return {};
    }
    QByteArray contents;
    if (hasBundledAgent()) {
        const auto shipped = Files::readAll(bundledAgentFile());
        if (!shipped)
            return unexpected(Error{QStringLiteral("無法讀取隨附的自動啟動項目 %1").arg(bundledAgentFile())});
        contents = *shipped;
    } else {
        contents = applicationEntry(QCoreApplication::applicationFilePath());
    }
    if (!Files::ensureDirectory(autostartDirectory()))
        return unexpected(Error{QStringLiteral("無法建立自動啟動資料夾 %1").arg(autostartDirectory())});
    if (auto written = Files::writeAtomically(file, contents); !written)
        return unexpected(Error{QStringLiteral("無法寫入自動啟動項目 %1：%2").arg(file, written.error())});
    return {};
}

QString description(Status status)
{
    switch (status) {
    case Status::NotRegistered:
        return QStringLiteral("未註冊");
    case Status::Enabled:
        return QStringLiteral("已啟用");
    case Status::RequiresApproval:
        return QStringLiteral("需要在桌面環境的「設定 > 自動啟動應用程式」允許");
    case Status::NotFound:
        return QStringLiteral("找不到服務");
    case Status::Unknown:
        break;
    }
    return QStringLiteral("未知");
}

QString statusDescription()
{
    return description(status());
}

} // namespace Ostrel::LoginItem
