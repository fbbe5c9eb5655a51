#include "core/backup/SupportBackup.h"

#include "core/errors/ErrorText.h"
#include "core/foundation/LineAccount.h"
#include "core/util/Json.h"

#include <QJsonArray>
#include <QSet>
#include <QStorageInfo>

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
#include <algorithm>

namespace Ostrel::SupportBackup {

namespace {

// "vorsk.lock" is the running instance's lock file: it belongs to a process, not
// to the data; the tunnel tool's home and process id file belong to the tool.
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

bool hasDatabaseHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

// The names this program gives its databases; a file of such a name is checked
// as a database whatever its first bytes say (an empty or damaged one opens as
// an empty database, and the account would start over with nothing).
bool hasDatabaseName(const QString &name)
{
    return name.endsWith(u".sqlite") || name.endsWith(u".sqlite3") || name.endsWith(u".db");
}

bool isSidecar(const QString &name)
{
    return name.endsWith(u"-wal") || name.endsWith(u"-shm") || name.endsWith(u"-journal");
}

// The journal's file, its side files and its bodies' files
// ("intake.sqlite-bodies0" and "-bodies1").
bool isJournal(const QString &name)
{
    return name == journalFile
        || (name.startsWith(journalFile) && (isSidecar(name) || name.mid(journalFile.size()).startsWith(u"-bodies")));
}

// Whether a path inside the data root (relative, "/"-separated, a folder's
// without its trailing "/") is something a backup never carries.
bool isLeftOut(const QString &relative)
{
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    if (leftOut.contains(parts.first()))
        return true;
    const QString &name = parts.last();
    return isSidecar(name) || isJournal(name);
}

qint64 defaultFreeBytes(const QString &path)
{
    const QStorageInfo storage(path);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

qint64 freeBytesAt(const Limits &limits, const QString &path)
{
    return limits.freeBytes ? limits.freeBytes(path) : defaultFreeBytes(path);
}

QString sizeText(qint64 bytes)
{
    const double mib = double(bytes) / (1024.0 * 1024.0);
    if (mib >= 1024.0)
        return QString::number(mib / 1024.0, 'f', 1) + QStringLiteral(" GB");
    return QString::number(std::max(mib, 0.1), 'f', 1) + QStringLiteral(" MB");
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

// One entry of the archive to be: a folder, a file read from the support
// folder, a database copied through SQLite, or bytes made in memory.
struct Item
{
    enum class Kind { Folder, File, Database, Bytes };
    Kind kind = Kind::File;
    QString name;   // inside the archive
    QString source; // in the support folder
    QString relative;
    qint64 size = 0;
    QByteArray bytes;
};

// Writes the archive's entries one after another, each streamed from its file.
class ZipWriter
{
public:
    explicit ZipWriter(const QString &path) : m_out(path), m_zip(&m_out) {}

    std::optional<QString> open()
    {
        if (!m_out.open(QIODevice::WriteOnly | QIODevice::Truncate, privateFile))
            return QStringLiteral("無法寫入備份檔：") + ErrorText::file(m_out.error());
        m_out.setPermissions(privateFile);
        if (!m_zip.open(QuaZip::mdCreate))
            return QStringLiteral("壓縮失敗");
        return std::nullopt;
    }

    std::optional<QString> folder(const QString &name)
    {
        QuaZipNewInfo entry(name);
        entry.externalAttr = quint32(S_IFDIR | 0700) << 16;
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::WriteOnly, entry))
            return QStringLiteral("壓縮失敗");
        file.close();
        return file.getZipError() == UNZ_OK ? std::nullopt : std::optional<QString>(QStringLiteral("壓縮失敗"));
    }

    std::optional<QString> bytes(const QString &name, const QByteArray &data)
    {
        QuaZipNewInfo entry(name);
        entry.externalAttr = quint32(S_IFREG | 0600) << 16;
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::WriteOnly, entry))
            return QStringLiteral("壓縮失敗");
        const bool written = file.write(data) == data.size();
        file.close();
        return written && file.getZipError() == UNZ_OK ? std::nullopt : std::optional<QString>(QStringLiteral("壓縮失敗"));
    }

    // The file's bytes as they are now; nothing of it is held in memory whole.
    std::optional<QString> file(const QString &name, const QString &path)
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("無法讀取 ") + QFileInfo(path).fileName() + QStringLiteral("：") + ErrorText::file(in.error());
        QuaZipNewInfo entry(name, path);
        entry.externalAttr = quint32(S_IFREG | 0600) << 16;
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::WriteOnly, entry))
            return QStringLiteral("壓縮失敗");
        std::optional<QString> failure;
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty() || file.write(chunk) != chunk.size()) {
                failure = QStringLiteral("壓縮失敗");
                break;
            }
        }
        file.close();
        if (!failure && file.getZipError() != UNZ_OK)
            failure = QStringLiteral("壓縮失敗");
        return failure;
    }

    std::optional<QString> close()
    {
        m_zip.close();
        std::optional<QString> failure;
        if (m_zip.getZipError() != UNZ_OK)
            failure = QStringLiteral("壓縮失敗");
        if (!failure && !m_out.flush())
            failure = QStringLiteral("無法寫入備份檔：") + ErrorText::file(m_out.error());
        m_out.close();
        return failure;
    }

private:
    QFile m_out;
    QuaZip m_zip;
};

// The support folder's entries a backup carries, folders before what they hold:
// first the settings and databases, then everything else (pictures and other
// media), so what the limits leave out is the least needed.
QList<Item> collect(const QString &supportDirectory)
{
    QList<Item> folders;
    QList<Item> essential;
    QList<Item> rest;
    const QDir base(supportDirectory);
    QDirIterator it(supportDirectory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = base.relativeFilePath(path);
        // Nothing of ours is a link; never follow one out of the folder.
        if (info.isSymLink() || isLeftOut(relative))
            continue;
        Item item;
        item.relative = relative;
        item.name = topFolder + u'/' + relative;
        item.source = path;
        if (info.isDir()) {
            item.kind = Item::Kind::Folder;
            item.name += u'/';
            folders.append(item);
            continue;
        }
        if (!info.isFile())
            continue;
        item.size = info.size();
        const bool database = hasDatabaseHeader(path);
        item.kind = database ? Item::Kind::Database : Item::Kind::File;
        const QString name = info.fileName();
        if (database || name.endsWith(u".json") || name.endsWith(u".yml") || name.endsWith(u".ini"))
            essential.append(item);
        else
            rest.append(item);
    }
    QList<Item> all;
    all.reserve(folders.size() + essential.size() + rest.size());
    all << folders << essential << rest;
    return all;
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

// The entry's file type from the zip's Unix attributes, 0 when the archive
// carries none (made on another system): such entries are plain files or folders.
quint32 unixType(const QuaZipFileInfo64 &info)
{
    return (info.externalAttr >> 16) & S_IFMT;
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

// The identifiers of the archive's account list, each as the registry reads it
// (an identifier the registry would refuse names no account); "default" alone
// when the archive has no list, as the first start then makes that account.
QSet<QString> accountIds(const QString &dataRoot)
{
    QFile file(dataRoot + QStringLiteral("/accounts.json"));
    if (!file.exists())
        return {QStringLiteral("default")};
    QSet<QString> ids;
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    const std::optional<QJsonArray> list = Json::parseArray(file.readAll());
    if (!list)
        return ids;
    for (const QJsonValue &element : *list) {
        if (const std::optional<LineAccount> account = LineAccount::fromJson(element))
            ids.insert(account->id);
    }
    return ids;
}

qint64 folderSize(const QString &path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            total += info.size();
    }
    return total;
}

// The archive's global settings with the keys that choose a program or an
// address put back to their present values (or removed, when the present file
// has none, so they take their defaults); the keys that differed.
Expected<QStringList, QString> keepPresentSettings(const QString &dataRoot, const QString &supportDirectory)
{
    const QString path = dataRoot + QStringLiteral("/settings.json");
    QFile staged(path);
    if (!staged.exists() || !staged.open(QIODevice::ReadOnly))
        return QStringList();
    const std::optional<QJsonObject> read = Json::parseObject(staged.readAll());
    staged.close();
    QJsonObject present;
    QFile current(supportDirectory + QStringLiteral("/settings.json"));
    if (current.open(QIODevice::ReadOnly))
        present = Json::parseObject(current.readAll()).value_or(QJsonObject());
    if (!read) {
        // Unreadable: the settings store reads it as defaults, which choose nothing
        // of the archive's.
        return QStringList();
    }
    QJsonObject settings = *read;
    QStringList changed;
    for (const QString &key : presentOnlySettings) {
        const QJsonValue archived = settings.value(key);
        const QJsonValue kept = present.value(key);
        if (archived == kept)
            continue;
        if (!archived.isUndefined())
            changed.append(key);
        if (kept.isUndefined())
            settings.remove(key);
        else
            settings.insert(key, kept);
    }
    if (changed.isEmpty())
        return changed;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, privateFile))
        return unexpected(QStringLiteral("無法整理備份裡的設定"));
    const QByteArray bytes = Json::pretty(settings);
    if (out.write(bytes) != bytes.size() || !out.flush())
        return unexpected(QStringLiteral("無法整理備份裡的設定"));
    return changed;
}

} // namespace

std::optional<QString> writeArchive(const QString &supportDirectory, const QString &archivePath,
                                    const std::optional<CredentialMap> &credentials, WriteReport *report,
                                    const Limits &limits, const StagingSeen &stagingSeen)
{
    RemoveOnExit staging{QDir::tempPath() + QStringLiteral("/vorsk-backup-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces)};
    if (!makePrivateFolder(staging.path))
        return QStringLiteral("無法建立暫存資料夾");
    if (stagingSeen)
        stagingSeen(staging.path);

    QByteArray credentialBytes;
    if (credentials) {
        QJsonObject root;
        for (auto it = credentials->begin(); it != credentials->end(); ++it)
            root.insert(it.key(), QJsonObject{{QStringLiteral("channelSecret"), it->channelSecret},
                                              {QStringLiteral("channelAccessToken"), it->channelAccessToken}});
        credentialBytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    }

    // Written beside the destination and renamed over it when complete.
    const QString partial = archivePath + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128);
    struct RemovePartial
    {
        QString path;
        ~RemovePartial()
        {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } removePartial{partial};

    WriteReport made;
    ZipWriter zip(partial);
    if (auto failed = zip.open())
        return failed;
    // The top folder, and the credentials, always go in.
    if (auto failed = zip.folder(topFolder + u'/'))
        return failed;
    made.entries = 1;
    if (credentials) {
        if (auto failed = zip.bytes(topFolder + u'/' + credentialsFile, credentialBytes))
            return failed;
        made.entries += 1;
        made.bytes += credentialBytes.size();
    }

    int copies = 0;
    for (Item &item : collect(supportDirectory)) {
        if (made.entries + 1 > limits.maxEntries) {
            made.leftOut.append(item.relative);
            continue;
        }
        if (item.kind == Item::Kind::Folder) {
            if (auto failed = zip.folder(item.name))
                return failed;
            ++made.entries;
            continue;
        }
        QString source = item.source;
        QString copy;
        if (item.kind == Item::Kind::Database) {
            copy = staging.path + QStringLiteral("/copy-") + QString::number(++copies) + QStringLiteral(".sqlite");
            if (auto failed = copyDatabase(item.source, copy))
                return failed;
            source = copy;
            item.size = QFileInfo(copy).size();
        }
        if (made.bytes + item.size > limits.maxTotalBytes) {
            made.leftOut.append(item.relative);
            if (!copy.isEmpty())
                QFile::remove(copy);
            continue;
        }
        auto failed = zip.file(item.name, source);
        if (!copy.isEmpty())
            QFile::remove(copy);
        if (failed)
            return failed;
        ++made.entries;
        made.bytes += item.size;
    }
    if (auto failed = zip.close())
        return failed;
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(archivePath).constData()) != 0)
        return QStringLiteral("無法寫入備份檔");
    removePartial.path.clear();
    if (report)
        *report = std::move(made);
    return std::nullopt;
}

Expected<Staged, QString> stage(const QString &archivePath, const QString &supportDirectory, const Limits &limits)
{
    const QString parent = QFileInfo(supportDirectory).absolutePath();
    Staged staged;
    staged.unpackDirectory =
        parent + QStringLiteral("/.vorsk-restore-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    RemoveOnExit cleanup{staged.unpackDirectory};
    const QString broken = QStringLiteral("備份檔無法解開");
    const QString tooLarge = QStringLiteral("備份檔太大");

    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdUnzip))
        return unexpected(QStringLiteral("這不是Vorsk的備份檔"));
    if (zip.getEntriesCount() > limits.maxEntries)
        return unexpected(QStringLiteral("備份檔的檔案太多"));

    // What the archive says it unpacks to, from its directory, before anything
    // is written: the cap and the free space are checked against it first, and
    // each entry is held to its own declared size while it is unpacked.
    const qint64 cap = std::min(limits.maxTotalBytes,
                                std::max({limits.expansionFloor, QFileInfo(archivePath).size() * limits.maxExpansion,
                                          folderSize(supportDirectory) * limits.presentMultiple}));
    qint64 declared = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return unexpected(broken);
        if (info.uncompressedSize > quint64(cap) || (declared += qint64(info.uncompressedSize)) > cap)
            return unexpected(tooLarge);
    }
    if (zip.getZipError() != UNZ_OK)
        return unexpected(broken);
    const qint64 free = freeBytesAt(limits, parent);
    if (free >= 0 && declared + limits.freeSpaceMargin > free)
        return unexpected(QStringLiteral("磁碟空間不足：還原需要約 ") + sizeText(declared + limits.freeSpaceMargin)
                          + QStringLiteral("，目前只剩 ") + sizeText(free));

    if (!makePrivateFolder(staged.unpackDirectory))
        return unexpected(QStringLiteral("無法建立還原用的資料夾"));
    qint64 total = 0;
    qint64 sinceFreeCheck = 0;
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
        // Only the top folder's data is ever used, and of it only what a backup
        // writes.
        const qsizetype slash = name.indexOf(u'/');
        const QString top = slash < 0 ? name : name.left(slash);
        if (slash < 0 || (top != topFolder && top != legacyTopFolder) || isLeftOut(name.mid(slash + 1)))
            continue;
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
        qint64 entryBytes = 0;
        for (;;) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty())
                break;
            entryBytes += chunk.size();
            total += chunk.size();
            sinceFreeCheck += chunk.size();
            if (entryBytes > qint64(info.uncompressedSize))
                return unexpected(broken);
            if (total > cap)
                return unexpected(tooLarge);
            if (out.write(chunk) != chunk.size())
                return unexpected(broken);
            if (sinceFreeCheck >= limits.freeSpaceCheckEvery) {
                sinceFreeCheck = 0;
                const qint64 left = freeBytesAt(limits, parent);
                if (left >= 0 && left < limits.freeSpaceMargin)
                    return unexpected(QStringLiteral("磁碟空間不足，還原已停止"));
            }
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
        const bool named = hasDatabaseName(QFileInfo(path).fileName());
        const bool headed = hasDatabaseHeader(path);
        if ((named || headed) && !(headed && passesIntegrityCheck(path)))
            return unexpected(QStringLiteral("備份裡的資料庫已損毀：") + QDir(staged.dataRoot).relativeFilePath(path));
    }

    const QString credentials = staged.dataRoot + u'/' + credentialsFile;
    if (QFileInfo::exists(credentials)) {
        if (auto read = readCredentials(credentials)) {
            const QSet<QString> ids = accountIds(staged.dataRoot);
            CredentialMap kept;
            for (auto it = read->cbegin(); it != read->cend(); ++it) {
                if (ids.contains(it.key()))
                    kept.insert(it.key(), it.value());
                else
                    staged.droppedCredentials.append(it.key());
            }
            staged.credentials = std::move(kept);
        }
        // Never part of the support folder.
        QFile::remove(credentials);
    }

    Expected<QStringList, QString> kept = keepPresentSettings(staged.dataRoot, supportDirectory);
    if (!kept)
        return unexpected(kept.error());
    staged.keptSettings = *kept;
    cleanup.path.clear();
    return staged;
}

QString SwapFailure::logText() const
{
    return detail.isEmpty() ? message : message + QStringLiteral("（") + detail + QStringLiteral("）");
}

namespace {

// The system's text for a failed call, which is English: for the log only.
QString systemText(const char *call, int code)
{
    return QString::fromLatin1(call) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

std::optional<SwapFailure> swapIn(const Staged &staged, const QString &supportDirectory,
                                  const QString &setAsideDirectory, const BetweenRenames &betweenRenames)
{
    const QByteArray support = QFile::encodeName(supportDirectory);
    const QByteArray aside = QFile::encodeName(setAsideDirectory);
    const QByteArray incoming = QFile::encodeName(staged.dataRoot);
    if (std::rename(support.constData(), aside.constData()) != 0) {
        const int code = errno;
        return SwapFailure{QStringLiteral("無法把目前的資料移開：") + ErrorText::move(code) + QStringLiteral("。"),
                           systemText("rename data aside", code), false};
    }
    if (betweenRenames)
        betweenRenames();
    if (std::rename(incoming.constData(), support.constData()) != 0) {
        const int code = errno;
        const QString reason = ErrorText::move(code);
        QString detail = systemText("rename restored data in", code);
        if (std::rename(aside.constData(), support.constData()) != 0) {
            detail += QStringLiteral("; ") + systemText("rename data back", errno);
            return SwapFailure{QStringLiteral("無法放入備份的資料（") + reason
                                   + QStringLiteral("），也無法把原資料放回。原資料在 ") + setAsideDirectory
                                   + QStringLiteral("，請把這個資料夾改名回 ") + supportDirectory + QStringLiteral(" 後再開啟Vorsk"),
                               detail, true};
        }
        return SwapFailure{QStringLiteral("無法放入備份的資料：") + reason + QStringLiteral("。"), detail, false};
    }
    return std::nullopt;
}

void discard(const Staged &staged)
{
    if (!staged.unpackDirectory.isEmpty())
        QDir(staged.unpackDirectory).removeRecursively();
}

} // namespace Ostrel::SupportBackup
