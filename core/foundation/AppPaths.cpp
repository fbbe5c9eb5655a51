#include "core/foundation/AppPaths.h"

#include "core/util/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace Ostrel::AppPaths {

namespace {

QMutex s_nameLock;
QString s_appName = QStringLiteral("Vorsk");

QString created(const QString &path)
{
    Files::ensureDirectory(path);
    return path;
}

QStringList directEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString appName()
{
    QMutexLocker locker(&s_nameLock);
    return s_appName;
}

void setAppName(const QString &name)
{
    QMutexLocker locker(&s_nameLock);
    s_appName = name;
}

QString applicationSupportRoot()
{
    QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (root.isEmpty()) // no usable home: keep the data beside the temporary folder rather than in "/"
        root = QDir::tempPath() + u"/vorsk-data";
    return root;
}

QString supportDirectory()
{
    return created(applicationSupportRoot() + u'/' + appName());
}

QString accountsFile()
{
    return supportDirectory() + u"/accounts.json";
}

QString settingsFile()
{
    return supportDirectory() + u"/settings.json";
}

QString databaseFile()
{
    return supportDirectory() + u"/ostrel.sqlite";
}

QString accountsDirectory()
{
    return created(supportDirectory() + u"/accounts");
}

QString accountDirectory(const QString &id)
{
    return created(accountsDirectory() + u'/' + id);
}

QString logsDirectory()
{
    return created(supportDirectory() + u"/logs");
}

QString cloudflaredHomeDirectory()
{
    return supportDirectory() + u"/cloudflared-home";
}

QString cloudflaredPidFile()
{
    return supportDirectory() + u"/cloudflared.pid";
}

QString cloudflaredConfigFile()
{
    const QString path = supportDirectory() + u"/cloudflared-config.yml";
    if (!exists(path))
        (void)Files::writeAtomically(path, QStringLiteral("# Vorsk 專用，刻意留空\n").toUtf8());
    return path;
}

bool migrateLegacyFolderIfNeeded()
{
    const QString root = applicationSupportRoot();
    const QString oldFolder = root + u'/' + legacyFolderName;
    const QString newFolder = root + u'/' + appName();
    if (!exists(oldFolder))
        return false;
    for (const auto *name : {u"accounts.json", u"settings.json", u"accounts", u"ostrel.sqlite"}) {
        if (exists(newFolder + u'/' + QStringView(name)))
            return false;
    }
    Files::ensureDirectory(newFolder);

    bool moved = false;
    for (const QString &name : directEntries(oldFolder)) {
        const QString source = oldFolder + u'/' + name;
        const QString target = newFolder + u'/' + name;
        if (name == u"logs" && exists(target)) {
            // Merge the day files: the older lines come first.
            for (const QString &file : directEntries(source)) {
                const QString oldFile = source + u'/' + file;
                const QString newFile = target + u'/' + file;
                QFile oldHandle(oldFile);
                QFile newHandle(newFile);
                if (newHandle.exists() && oldHandle.open(QIODevice::ReadOnly) && newHandle.open(QIODevice::ReadOnly)) {
                    const QByteArray merged = oldHandle.readAll() + newHandle.readAll();
                    newHandle.close();
                    if (newHandle.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        newHandle.write(merged);
                } else {
                    QFile::rename(oldFile, newFile);
                }
            }
            QDir(source).removeRecursively();
            continue;
        }
        if (exists(target))
            removePath(target);
        if (QDir().rename(source, target))
            moved = true;
    }
    if (directEntries(oldFolder).isEmpty())
        QDir(oldFolder).removeRecursively();
    return moved;
}

Result removeAllData()
{
    const QString folder = applicationSupportRoot() + u'/' + appName();
    if (!exists(folder))
        return {};
    if (!QDir(folder).removeRecursively())
        return unexpected(Error{QStringLiteral("無法完全刪除資料夾：%1").arg(folder)});
    return {};
}

} // namespace Ostrel::AppPaths
