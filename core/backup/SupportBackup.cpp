#include "core/backup/SupportBackup.h"

#include "core/util/Json.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Ostrel::SupportBackup {

namespace {

// "vorsk.lock" is the running instance's lock file: it belongs to a process, not
// to the data.
const QStringList leftOut{QStringLiteral("logs"), QStringLiteral("cloudflared-home"), QStringLiteral("cloudflared.pid"),
                          QStringLiteral("vorsk.lock")};
constexpr QFile::Permissions privateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Removes the folder on every way out of the scope.
struct RemoveOnExit
{
    QString path;
    ~RemoveOnExit()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, privateFolder);
}

bool isDatabase(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

bool isSidecar(const QString &name)
{
    return name.endsWith(u"-wal") || name.endsWith(u"-shm") || name.endsWith(u"-journal");
}

// A consistent copy of a live database, with its write-ahead log folded in.
std::optional<QString> copyDatabase(const QString &from, const QString &to)
{
    sqlite3 *db = nullptr;
    const QByteArray source = QFile::encodeName(from);
    if (sqlite3_open_v2(source.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return QStringLiteral("無法讀取資料庫 ") + QFileInfo(from).fileName();
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *statement = nullptr;
    std::optional<QString> failure;
    if (sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &statement, nullptr) == SQLITE_OK) {
        const QByteArray target = QFile::encodeName(to);
        sqlite3_bind_text(statement, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) != SQLITE_DONE)
            failure = QStringLiteral("複製資料庫失敗：") + QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        failure = QStringLiteral("複製資料庫失敗：") + QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (!failure)
        QFile::setPermissions(to, privateFile);
    return failure;
}

bool passesIntegrityCheck(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt *statement = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        ok = text && qstrcmp(text, "ok") == 0;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

// Copies a support entry into the staging folder: folders recursively, databases
// through SQLite, their -wal/-shm/-journal never.
std::optional<QString> copyEntry(const QString &from, const QString &to)
{
    const QFileInfo info(from);
    if (info.isSymLink())
        return std::nullopt; // nothing of ours is a link; never follow one out of the folder
    if (info.isDir()) {
        if (!makePrivateFolder(to))
            return QStringLiteral("無法建立暫存資料夾");
        const QFileInfoList children =
            QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &child : children) {
            if (auto failed = copyEntry(child.filePath(), to + u'/' + child.fileName()))
                return failed;
        }
        return std::nullopt;
    }
    if (!info.isFile() || isSidecar(info.fileName()))
        return std::nullopt;
    if (isDatabase(from))
        return copyDatabase(from, to);
    if (!QFile::copy(from, to))
        return QStringLiteral("無法複製 ") + info.fileName();
    QFile::setPermissions(to, privateFile);
    return std::nullopt;
}

std::optional<QString> zipFolder(const QString &stagingParent, const QString &archivePath)
{
    QFile out(archivePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, privateFile))
        return QStringLiteral("無法寫入備份檔：") + out.errorString();
    out.setPermissions(privateFile);
    QuaZip zip(&out);
    if (!zip.open(QuaZip::mdCreate))
        return QStringLiteral("壓縮失敗");
    QDirIterator it(stagingParent + u'/' + topFolder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(stagingParent);
    std::optional<QString> failure;
    while (it.hasNext() && !failure) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString name = base.relativeFilePath(path);
        if (info.isDir())
            name += u'/';
        QuaZipNewInfo entry(name, path);
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, entry)) {
            failure = QStringLiteral("壓縮失敗");
            break;
        }
        if (info.isFile()) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) {
                failure = QStringLiteral("壓縮失敗");
            } else {
                while (!in.atEnd()) {
                    const QByteArray chunk = in.read(1 << 20);
                    if (chunk.isEmpty() || file.write(chunk) != chunk.size()) {
                        failure = QStringLiteral("壓縮失敗");
                        break;
                    }
                }
            }
        }
        file.close();
        if (file.getZipError() != UNZ_OK)
            failure = QStringLiteral("壓縮失敗");
    }
    zip.close();
    if (!failure && zip.getZipError() != UNZ_OK)
        failure = QStringLiteral("壓縮失敗");
    if (!failure && !out.flush())
        failure = QStringLiteral("無法寫入備份檔：") + out.errorString();
    out.close();
    return failure;
}

// The entry's file type from the zip's Unix attributes, 0 when the archive
// carries none (made on another system): such entries are plain files or folders.
quint32 unixType(const QuaZipFileInfo64 &info)
{
    return (info.externalAttr >> 16) & S_IFMT;
}

bool safeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\') || name.contains(u'\\')
        || name.contains(QChar(0)) || (name.size() >= 2 && name[1] == u':'))
        return false;
    const QStringList parts = name.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part == u".." || part == u".")
            return false;
        // Only a folder's name ends with "/", leaving one empty last part.
        if (part.isEmpty() && i != parts.size() - 1)
            return false;
    }
    return true;
}

Expected<CredentialMap, QString> readCredentials(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(QStringLiteral("無法讀取憑證"));
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return unexpected(QStringLiteral("無法讀取憑證"));
    CredentialMap map;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isObject())
            return unexpected(QStringLiteral("無法讀取憑證"));
        const QJsonObject entry = it.value().toObject();
        for (auto member = entry.begin(); member != entry.end(); ++member) {
            if (!member.value().isString())
                return unexpected(QStringLiteral("無法讀取憑證"));
        }
        map.insert(it.key(), Credentials{entry.value(QStringLiteral("channelSecret")).toString(),
                                         entry.value(QStringLiteral("channelAccessToken")).toString()});
    }
    return map;
}

} // namespace

std::optional<QString> writeArchive(const QString &supportDirectory, const QString &archivePath,
                                    const std::optional<CredentialMap> &credentials)
{
    RemoveOnExit staging{QDir::tempPath() + QStringLiteral("/vorsk-backup-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces)};
    const QString top = staging.path + u'/' + topFolder;
    if (!makePrivateFolder(staging.path) || !makePrivateFolder(top))
        return QStringLiteral("無法建立暫存資料夾");

    const QFileInfoList entries =
        QDir(supportDirectory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (leftOut.contains(entry.fileName()))
            continue;
        if (auto failed = copyEntry(entry.filePath(), top + u'/' + entry.fileName()))
            return failed;
    }

    if (credentials) {
        QJsonObject root;
        for (auto it = credentials->begin(); it != credentials->end(); ++it)
            root.insert(it.key(), QJsonObject{{QStringLiteral("channelSecret"), it->channelSecret},
                                              {QStringLiteral("channelAccessToken"), it->channelAccessToken}});
        QFile file(top + u'/' + credentialsFile);
        if (!file.open(QIODevice::WriteOnly, privateFile))
            return QStringLiteral("無法寫入憑證：") + file.errorString();
        const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
        if (file.write(bytes) != bytes.size() || !file.flush())
            return QStringLiteral("無法寫入憑證：") + file.errorString();
    }

    // Written beside the destination and renamed over it when complete.
    const QString partial = archivePath + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128);
    if (auto failed = zipFolder(staging.path, partial)) {
        QFile::remove(partial);
        return failed;
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(archivePath).constData()) != 0) {
        QFile::remove(partial);
        return QStringLiteral("無法寫入備份檔");
    }
    return std::nullopt;
}

Expected<Staged, QString> stage(const QString &archivePath, const QString &supportDirectory, const Limits &limits)
{
    const QString parent = QFileInfo(supportDirectory).absolutePath();
    Staged staged;
    staged.unpackDirectory =
        parent + QStringLiteral("/.vorsk-restore-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    RemoveOnExit cleanup{staged.unpackDirectory};
    if (!makePrivateFolder(staged.unpackDirectory))
        return unexpected(QStringLiteral("無法建立還原用的資料夾"));
    const QString broken = QStringLiteral("備份檔無法解開");

    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdUnzip))
        return unexpected(QStringLiteral("這不是Vorsk的備份檔"));
    if (zip.getEntriesCount() > limits.maxEntries)
        return unexpected(QStringLiteral("備份檔的檔案太多"));
    qint64 total = 0;
    qint64 count = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (++count > limits.maxEntries)
            return unexpected(QStringLiteral("備份檔的檔案太多"));
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return unexpected(broken);
        const QString name = info.name;
        if (!safeName(name))
            return unexpected(QStringLiteral("備份檔含有不安全的路徑：") + name);
        const quint32 type = unixType(info);
        const bool folder = name.endsWith(u'/');
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return unexpected(QStringLiteral("備份檔含有連結或特殊檔案：") + name);
        if ((type == S_IFDIR) != folder && type != 0)
            return unexpected(broken);
        const QString target = staged.unpackDirectory + u'/' + name;
        if (folder) {
            if (!makePrivateFolder(target))
                return unexpected(broken);
            continue;
        }
        if (!makePrivateFolder(QFileInfo(target).absolutePath()))
            return unexpected(broken);
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            return unexpected(broken);
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, privateFile))
            return unexpected(broken);
        for (;;) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty())
                break;
            total += chunk.size();
            if (total > limits.maxTotalBytes)
                return unexpected(QStringLiteral("備份檔太大"));
            if (out.write(chunk) != chunk.size())
                return unexpected(broken);
        }
        // A short or corrupt entry shows as an error, or a failed checksum, at its close.
        const bool readAll = in.atEnd();
        in.close();
        if (!readAll || in.getZipError() != UNZ_OK || !out.flush())
            return unexpected(broken);
    }
    if (zip.getZipError() != UNZ_OK)
        return unexpected(broken);
    zip.close();

    const QString current = staged.unpackDirectory + u'/' + topFolder;
    const QString legacy = staged.unpackDirectory + u'/' + legacyTopFolder;
    staged.dataRoot = QFileInfo(current).isDir() || !QFileInfo(legacy).isDir() ? current : legacy;
    if (!QFileInfo::exists(staged.dataRoot + QStringLiteral("/accounts.json"))
        && !QFileInfo::exists(staged.dataRoot + QStringLiteral("/settings.json")))
        return unexpected(QStringLiteral("這不是Vorsk的備份檔"));

    QDirIterator files(staged.dataRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (isDatabase(path) && !passesIntegrityCheck(path))
            return unexpected(QStringLiteral("備份裡的資料庫已損毀：") + QDir(staged.dataRoot).relativeFilePath(path));
    }

    const QString credentials = staged.dataRoot + u'/' + credentialsFile;
    if (QFileInfo::exists(credentials)) {
        if (auto read = readCredentials(credentials))
            staged.credentials = read.value();
        // Never part of the support folder.
        QFile::remove(credentials);
    }
    cleanup.path.clear();
    return staged;
}

std::optional<QString> swapIn(const Staged &staged, const QString &supportDirectory, const QString &setAsideDirectory)
{
    const QByteArray support = QFile::encodeName(supportDirectory);
    const QByteArray aside = QFile::encodeName(setAsideDirectory);
    const QByteArray incoming = QFile::encodeName(staged.dataRoot);
    if (std::rename(support.constData(), aside.constData()) != 0)
        return QStringLiteral("無法把目前的資料移開：") + QString::fromLocal8Bit(std::strerror(errno));
    if (std::rename(incoming.constData(), support.constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (std::rename(aside.constData(), support.constData()) != 0)
            return QStringLiteral("無法放入備份的資料，原資料留在 ") + QFileInfo(setAsideDirectory).fileName();
        return QStringLiteral("無法放入備份的資料：") + reason;
    }
    return std::nullopt;
}

void discard(const Staged &staged)
{
    if (!staged.unpackDirectory.isEmpty())
        QDir(staged.unpackDirectory).removeRecursively();
}

} // namespace Ostrel::SupportBackup
