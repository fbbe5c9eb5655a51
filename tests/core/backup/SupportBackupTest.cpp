// The support folder's backup archive and its restore, on real folders, real
// SQLite files (one of them open in WAL mode while the backup runs) and real zip
// archives, including hostile ones: each refused archive leaves the support
// folder exactly as it was and no staging folder behind.
#include "core/backup/SupportBackup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

using namespace Ostrel;
using namespace Ostrel::SupportBackup;

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the folder with its content's hash, and every folder.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path),
                   QFileInfo(path).isDir() ? QByteArray("dir")
                                           : QCryptographicHash::hash(read(path), QCryptographicHash::Sha256));
    }
    return out;
}

struct Db
{
    sqlite3 *handle = nullptr;
    explicit Db(const QString &path) { sqlite3_open(QFile::encodeName(path).constData(), &handle); }
    ~Db() { sqlite3_close(handle); }
    bool exec(const char *sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    QStringList texts(const char *sql)
    {
        QStringList out;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(handle, sql, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
};

// One zip entry of a hand-made archive; `mode` holds the Unix file type.
struct Entry
{
    QString name;
    QByteArray data;
    quint32 mode = S_IFREG | 0600;
};

void makeZip(const QString &path, const QList<Entry> &entries)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const Entry &e : entries) {
        QuaZipNewInfo info(e.name);
        info.externalAttr = e.mode << 16;
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, info));
        file.write(e.data);
        file.close();
    }
    zip.close();
}

class SupportBackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        support = dir.filePath(QStringLiteral("data/Vorsk"));
        write(support + QStringLiteral("/accounts.json"), "[{\"id\":\"default\"}]");
        write(support + QStringLiteral("/settings.json"), "{\"port\":8080}");
        write(support + QStringLiteral("/cloudflared-config.yml"), "# tunnel\n");
        write(support + QStringLiteral("/cloudflared.pid"), "1234");
        write(support + QStringLiteral("/vorsk.lock"), "1234\nvorsk\nhost\n");
        write(support + QStringLiteral("/logs/2026-01-01.log"), "a log line\n");
        write(support + QStringLiteral("/cloudflared-home/cert.pem"), "secret cert");
        write(support + QStringLiteral("/accounts/default/settings.json"), "{\"digest\":{}}");
        write(support + QStringLiteral("/accounts/default/inbound/photo.jpg"), QByteArray(5000, 'x'));
        database = support + QStringLiteral("/accounts/default/vorsk.sqlite");
    }

    // The account's database, left open in WAL mode with its newest rows only
    // in the log, as the running application has it.
    std::unique_ptr<Db> openLiveDatabase()
    {
        auto db = std::make_unique<Db>(database);
        EXPECT_TRUE(db->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                             "CREATE TABLE messages(text TEXT);"
                             "INSERT INTO messages VALUES('第一則'),('第二則');"));
        EXPECT_TRUE(QFileInfo::exists(database + QStringLiteral("-wal")));
        return db;
    }

    QString archive() const { return dir.filePath(QStringLiteral("backup.zip")); }
    QStringList unpackFolders() const
    {
        return QDir(QFileInfo(support).absolutePath()).entryList({QStringLiteral(".vorsk-restore-*")},
                                                                  QDir::Dirs | QDir::Hidden);
    }

    QTemporaryDir dir;
    QString support;
    QString database;
};

TEST_F(SupportBackupTest, BackupThenRestoreRoundTripsEveryDatabaseAndSetting)
{
    const auto live = openLiveDatabase();
    CredentialMap credentials{{QStringLiteral("default"), {QStringLiteral("s1"), QStringLiteral("t1")}},
                              {QStringLiteral("shop2"), {QStringLiteral("s2"), QString()}}};
    write(archive(), "an older file at the chosen place");
    ASSERT_EQ(writeArchive(support, archive(), credentials), std::nullopt);
    EXPECT_EQ(QFileInfo(archive()).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_TRUE(QDir::temp().entryList({QStringLiteral("vorsk-backup-*")}, QDir::Dirs).isEmpty())
        << "the staging copy with the credentials is gone";

    // What the archive holds.
    QuaZip zip(archive());
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    const QStringList names = zip.getFileNameList();
    zip.close();
    for (const QString &name : names)
        EXPECT_TRUE(name.startsWith(QStringLiteral("Vorsk/"))) << name.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Vorsk/cloudflared-config.yml")));
    EXPECT_TRUE(names.contains(QStringLiteral("Vorsk/credentials.json")));
    for (const QString &name : names) {
        EXPECT_FALSE(name.startsWith(QStringLiteral("Vorsk/logs")) || name.startsWith(QStringLiteral("Vorsk/cloudflared-home"))
                     || name == QStringLiteral("Vorsk/cloudflared.pid") || name == QStringLiteral("Vorsk/vorsk.lock")
                     || name.endsWith(QStringLiteral("-wal"))
                     || name.endsWith(QStringLiteral("-shm")))
            << name.toStdString();
    }

    const QMap<QString, QByteArray> before = tree(support);
    auto staged = stage(archive(), support);
    ASSERT_TRUE(staged.hasValue()) << staged.error().toStdString();
    EXPECT_EQ(tree(support), before) << "staging touches nothing";
    EXPECT_EQ(staged.value().credentials, std::optional<CredentialMap>(credentials));
    EXPECT_FALSE(QFileInfo::exists(staged.value().dataRoot + QStringLiteral("/credentials.json")));

    const QString aside = dir.filePath(QStringLiteral("data/Vorsk-還原前-1"));
    ASSERT_EQ(swapIn(staged.value(), support, aside), std::nullopt);
    discard(staged.value());
    EXPECT_TRUE(unpackFolders().isEmpty());
    EXPECT_EQ(read(support + QStringLiteral("/settings.json")), QByteArray("{\"port\":8080}"));
    EXPECT_EQ(read(support + QStringLiteral("/accounts/default/settings.json")), QByteArray("{\"digest\":{}}"));
    EXPECT_EQ(read(support + QStringLiteral("/accounts/default/inbound/photo.jpg")), QByteArray(5000, 'x'));
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/logs")));
    EXPECT_TRUE(QFileInfo::exists(aside + QStringLiteral("/logs/2026-01-01.log"))) << "the old data is set aside";
    Db restored(database);
    EXPECT_EQ(restored.texts("SELECT text FROM messages ORDER BY rowid"),
              (QStringList{QStringLiteral("第一則"), QStringLiteral("第二則")}))
        << "rows that were only in the live database's log are in the copy";
}

TEST_F(SupportBackupTest, WithoutCredentialsTheArchiveHasNoCredentialsFile)
{
    ASSERT_EQ(writeArchive(support, archive(), std::nullopt), std::nullopt);
    QuaZip zip(archive());
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    EXPECT_FALSE(zip.getFileNameList().contains(QStringLiteral("Vorsk/credentials.json")));
}

TEST_F(SupportBackupTest, EveryRefusedArchiveLeavesTheDataUntouched)
{
    {
        const auto live = openLiveDatabase();
    }
    ASSERT_EQ(writeArchive(support, dir.filePath(QStringLiteral("good.zip")), std::nullopt), std::nullopt);
    const QByteArray good = read(dir.filePath(QStringLiteral("good.zip")));
    const QByteArray settings("{}");
    QByteArray corrupt("SQLite format 3");
    corrupt.append('\0');
    corrupt.append(QByteArray(4096, '\x7f'));

    struct Case
    {
        const char *name;
        std::function<void(const QString &)> make;
        Limits limits;
    };
    const QList<Case> cases{
        {"path traversal", [&](const QString &p) {
             makeZip(p, {{QStringLiteral("Vorsk/settings.json"), settings}, {QStringLiteral("Vorsk/../../evil"), "x"}});
         }, {}},
        {"absolute path", [&](const QString &p) {
             makeZip(p, {{QStringLiteral("Vorsk/settings.json"), settings}, {QStringLiteral("/tmp/evil"), "x"}});
         }, {}},
        {"symbolic link", [&](const QString &p) {
             makeZip(p, {{QStringLiteral("Vorsk/settings.json"), settings},
                         {QStringLiteral("Vorsk/accounts"), "/etc", S_IFLNK | 0777}});
         }, {}},
        {"device file", [&](const QString &p) {
             makeZip(p, {{QStringLiteral("Vorsk/settings.json"), settings},
                         {QStringLiteral("Vorsk/dev"), QByteArray(), S_IFCHR | 0600}});
         }, {}},
        {"too many entries", [&](const QString &p) { write(p, good); }, Limits{3, Limits().maxTotalBytes}},
        {"too large", [&](const QString &p) { write(p, good); }, Limits{Limits().maxEntries, 1000}},
        {"corrupt database", [&](const QString &p) {
             makeZip(p, {{QStringLiteral("Vorsk/settings.json"), settings},
                         {QStringLiteral("Vorsk/accounts/default/vorsk.sqlite"), corrupt}});
         }, {}},
        {"truncated zip", [&](const QString &p) { write(p, good.left(good.size() / 2)); }, {}},
        {"not a backup", [&](const QString &p) { makeZip(p, {{QStringLiteral("Vorsk/notes.txt"), "hello"}}); }, {}},
        {"not a zip", [&](const QString &p) { write(p, "plain text"); }, {}},
    };
    const QMap<QString, QByteArray> before = tree(support);
    const QMap<QString, QByteArray> outside = tree(QFileInfo(support).absolutePath());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("hostile.zip"));
        QFile::remove(path);
        c.make(path);
        const auto staged = stage(path, support, c.limits);
        EXPECT_FALSE(staged.hasValue());
        if (!staged.hasValue()) {
            EXPECT_FALSE(staged.error().isEmpty());
        }
        EXPECT_EQ(tree(support), before);
        EXPECT_TRUE(unpackFolders().isEmpty());
        EXPECT_EQ(tree(QFileInfo(support).absolutePath()), outside) << "nothing written beside the support folder";
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("evil"))));
    }
}

TEST_F(SupportBackupTest, AnArchiveOfTheOldFolderNameRestoresTheSame)
{
    makeZip(archive(), {{QStringLiteral("Ostrel/accounts.json"), "[]"}, {QStringLiteral("Ostrel/settings.json"), "{}"}});
    auto staged = stage(archive(), support);
    ASSERT_TRUE(staged.hasValue()) << staged.error().toStdString();
    EXPECT_TRUE(staged.value().dataRoot.endsWith(QStringLiteral("/Ostrel")));
    discard(staged.value());
}

TEST_F(SupportBackupTest, AFailedSecondRenameMovesTheDataBack)
{
    ASSERT_EQ(writeArchive(support, archive(), std::nullopt), std::nullopt);
    auto staged = stage(archive(), support);
    ASSERT_TRUE(staged.hasValue());
    const QMap<QString, QByteArray> before = tree(support);
    // The staged data vanishes between staging and the swap.
    ASSERT_TRUE(QDir(staged.value().dataRoot).removeRecursively());
    const QString aside = dir.filePath(QStringLiteral("data/Vorsk-還原前-2"));
    EXPECT_NE(swapIn(staged.value(), support, aside), std::nullopt);
    EXPECT_EQ(tree(support), before);
    EXPECT_FALSE(QFileInfo::exists(aside));
    discard(staged.value());
}

} // namespace
