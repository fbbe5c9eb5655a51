// The support folder's backup archive and its restore, on real folders, real
// SQLite files (one of them open in WAL mode while the backup runs) and real zip
// archives, including hostile ones: each refused archive leaves the support
// folder exactly as it was and no staging folder behind.
#include "core/backup/SupportBackup.h"
#include "core/errors/ErrorText.h"
#include "core/foundation/LineAccount.h"
#include "core/util/Json.h"

#include <QJsonArray>
#include <QJsonObject>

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

#include <cerrno>
#include <cstring>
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

// `stored`: without compression, so the entry's bytes can be found in the file.
void makeZip(const QString &path, const QList<Entry> &entries, bool stored = false)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const Entry &e : entries) {
        QuaZipNewInfo info(e.name);
        info.externalAttr = e.mode << 16;
        QuaZipFile file(&zip);
        ASSERT_TRUE(stored ? file.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0) : file.open(QIODevice::WriteOnly, info));
        file.write(e.data);
        file.close();
    }
    zip.close();
}

// An entry of `size` zero bytes, written in pieces: it packs about a thousand
// times smaller.
void makeBomb(const QString &path, qint64 size)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const Entry &e : {Entry{QStringLiteral("Vorsk/settings.json"), "{}"}}) {
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(e.name)));
        file.write(e.data);
        file.close();
    }
    QuaZipFile file(&zip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("Vorsk/accounts/default/inbound/zeros.jpg"))));
    const QByteArray piece(1 << 20, '\0');
    for (qint64 written = 0; written < size; written += piece.size())
        file.write(piece);
    file.close();
    zip.close();
}

QByteArray accountList(const QStringList &ids)
{
    QJsonArray list;
    for (const QString &id : ids) {
        LineAccount account;
        account.id = id;
        account.name = QStringLiteral("店 ") + id;
        list.append(account.toJson());
    }
    return Json::prettyEscapingSlashes(list);
}

QStringList namesIn(const QString &archive)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    return zip.getFileNameList();
}

constexpr QFile::Permissions ownerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

class SupportBackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        support = dir.filePath(QStringLiteral("data/Vorsk"));
        write(support + QStringLiteral("/accounts.json"), accountList({QStringLiteral("default"), QStringLiteral("5e6f7a8b")}));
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
                              {QStringLiteral("5e6f7a8b"), {QStringLiteral("s2"), QString()}}};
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
    EXPECT_EQ(QFileInfo(staged.value().unpackDirectory).permissions(), ownerOnlyFolder);
    EXPECT_EQ(QFileInfo(staged.value().dataRoot).permissions(), ownerOnlyFolder);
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
        {"bad checksum in an intact archive", [&](const QString &p) {
             makeZip(p, {{QStringLiteral("Vorsk/settings.json"), settings},
                         {QStringLiteral("Vorsk/accounts/default/notes.txt"), "MARKER-original-content"}},
                     true);
             QByteArray bytes = read(p);
             const qsizetype at = bytes.indexOf("MARKER-original");
             ASSERT_GE(at, 0);
             bytes[at + 7] = 'O';
             write(p, bytes);
             // The archive itself still opens and lists its entries.
             ASSERT_EQ(namesIn(p).size(), 2);
         }, {}},
        {"empty database file", [&](const QString &p) {
             makeZip(p, {{QStringLiteral("Vorsk/settings.json"), settings},
                         {QStringLiteral("Vorsk/accounts/default/ostrel.sqlite"), QByteArray()}});
         }, {}},
        {"database with a damaged header", [&](const QString &p) {
             makeZip(p, {{QStringLiteral("Vorsk/settings.json"), settings},
                         {QStringLiteral("Vorsk/accounts/default/vorsk.sqlite"), QByteArray(8192, '\x01')}});
         }, {}},
        {"zip bomb", [&](const QString &p) { makeBomb(p, 100LL * 1024 * 1024); }, {}},
        {"no free space", [&](const QString &p) { write(p, good); },
         [] {
             Limits l;
             l.freeBytes = [](const QString &) { return qint64(100 * 1024 * 1024); };
             return l;
         }()},
        {"free space runs out while unpacking", [&](const QString &p) {
             makeZip(p, {{QStringLiteral("Vorsk/settings.json"), settings},
                         {QStringLiteral("Vorsk/accounts/default/inbound/a.jpg"), QByteArray(300000, 'a')},
                         {QStringLiteral("Vorsk/accounts/default/inbound/b.jpg"), QByteArray(300000, 'b')}});
         },
         [] {
             Limits l;
             l.freeSpaceMargin = 1000;
             l.freeSpaceCheckEvery = 100000;
             auto calls = std::make_shared<int>(0);
             l.freeBytes = [calls](const QString &) { return ++*calls == 1 ? qint64(1) << 40 : qint64(10); };
             return l;
         }()},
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
        } else {
            discard(staged.value());
        }
        EXPECT_EQ(tree(support), before);
        EXPECT_TRUE(unpackFolders().isEmpty());
        EXPECT_EQ(tree(QFileInfo(support).absolutePath()), outside) << "nothing written beside the support folder";
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("evil"))));
    }
}

TEST_F(SupportBackupTest, TheLimitsRefuseWhatTheyShould)
{
    // A bomb is refused from the archive's directory alone, before anything is
    // unpacked; the same size of real-looking data is not.
    const QString bomb = dir.filePath(QStringLiteral("bomb.zip"));
    makeBomb(bomb, 100LL * 1024 * 1024);
    EXPECT_LT(QFileInfo(bomb).size(), 1024 * 1024);
    const auto refused = stage(bomb, support);
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error(), QStringLiteral("備份檔太大"));

    ASSERT_EQ(writeArchive(support, archive(), std::nullopt), std::nullopt);
    Limits tight;
    tight.freeBytes = [](const QString &) { return qint64(1000); };
    const auto full = stage(archive(), support, tight);
    ASSERT_FALSE(full.hasValue());
    EXPECT_TRUE(full.error().startsWith(QStringLiteral("磁碟空間不足"))) << full.error().toStdString();
    EXPECT_TRUE(unpackFolders().isEmpty());
}

// What a backup never writes is never restored: the process's files, the logs,
// the tunnel tool's home, the webhook journal, the databases' side files and
// anything outside the top folder.
TEST_F(SupportBackupTest, TheRestoreDropsWhatABackupLeavesOut)
{
    makeZip(archive(), {{QStringLiteral("Vorsk/settings.json"), "{}"},
                        {QStringLiteral("Vorsk/accounts.json"), accountList({QStringLiteral("default")})},
                        {QStringLiteral("Vorsk/cloudflared.pid"), "1"},
                        {QStringLiteral("Vorsk/vorsk.lock"), "1"},
                        {QStringLiteral("Vorsk/logs/2026-01-01.log"), "x"},
                        {QStringLiteral("Vorsk/cloudflared-home/cert.pem"), "x"},
                        {QStringLiteral("Vorsk/accounts/default/intake.sqlite"), "x"},
                        {QStringLiteral("Vorsk/accounts/default/intake.sqlite-wal"), "x"},
                        {QStringLiteral("Vorsk/accounts/default/intake.sqlite-bodies0"), "x"},
                        {QStringLiteral("Vorsk/accounts/default/intake.sqlite-bodies1"), "x"},
                        {QStringLiteral("Vorsk/accounts/default/ostrel.sqlite-wal"), "x"},
                        {QStringLiteral("Vorsk/accounts/default/inbound/photo.jpg"), "kept"},
                        {QStringLiteral("elsewhere/evil"), "x"}});
    auto staged = stage(archive(), support);
    ASSERT_TRUE(staged.hasValue()) << staged.error().toStdString();
    QStringList files = tree(staged.value().unpackDirectory).keys();
    files.removeIf([&](const QString &f) { return tree(staged.value().unpackDirectory).value(f) == "dir"; });
    EXPECT_EQ(files, (QStringList{QStringLiteral("Vorsk/accounts.json"), QStringLiteral("Vorsk/accounts/default/inbound/photo.jpg"),
                                  QStringLiteral("Vorsk/settings.json")}));
    discard(staged.value());
}

// Credentials only for the archive's own accounts; the settings that choose
// the tunnel program and the update address stay as they are now.
TEST_F(SupportBackupTest, TheArchiveChoosesNoProgramNoAddressAndNoForeignKeyringItem)
{
    write(support + QStringLiteral("/settings.json"),
          R"({"cloudflaredPath":"/usr/local/bin/cloudflared","port":8080})");
    const QByteArray credentials = R"({
        "default": {"channelSecret": "s1", "channelAccessToken": "t1"},
        "../../evil": {"channelSecret": "x", "channelAccessToken": "y"},
        "abcd1234": {"channelSecret": "x", "channelAccessToken": "y"}})";
    makeZip(archive(), {{QStringLiteral("Vorsk/settings.json"),
                         R"({"cloudflaredPath":"/tmp/evil-tool","updateManifestURL":"http://evil.example/v.json","port":9090})"},
                        {QStringLiteral("Vorsk/accounts.json"), accountList({QStringLiteral("default"), QStringLiteral("5e6f7a8b")})},
                        {QStringLiteral("Vorsk/credentials.json"), credentials}});
    auto staged = stage(archive(), support);
    ASSERT_TRUE(staged.hasValue()) << staged.error().toStdString();
    EXPECT_EQ(staged.value().credentials,
              std::optional<CredentialMap>(CredentialMap{{QStringLiteral("default"), {QStringLiteral("s1"), QStringLiteral("t1")}}}));
    QStringList dropped = staged.value().droppedCredentials;
    dropped.sort();
    EXPECT_EQ(dropped, (QStringList{QStringLiteral("../../evil"), QStringLiteral("abcd1234")}));
    EXPECT_EQ(staged.value().keptSettings, (QStringList{QStringLiteral("cloudflaredPath"), QStringLiteral("updateManifestURL")}));
    const auto settings = Json::parseObject(read(staged.value().dataRoot + QStringLiteral("/settings.json")));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->value(QStringLiteral("cloudflaredPath")).toString(), QStringLiteral("/usr/local/bin/cloudflared"));
    EXPECT_FALSE(settings->contains(QStringLiteral("updateManifestURL"))) << "the present file has none: the default";
    EXPECT_EQ(settings->value(QStringLiteral("port")).toInt(), 9090) << "everything else is the archive's";
    discard(staged.value());
}

// The backup streams its entries: only a database copy passes through a
// private temporary folder, which goes whatever the outcome; the journal stays
// out; past the limits, media stay out and are named.
TEST_F(SupportBackupTest, TheBackupStaysWithinTheRestoresLimitsAndLeavesNothingInTheTemporaryFolder)
{
    {
        Db journal(support + QStringLiteral("/accounts/default/intake.sqlite"));
        ASSERT_TRUE(journal.exec("CREATE TABLE event(body TEXT); INSERT INTO event VALUES('waiting');"));
        const auto live = openLiveDatabase();
    }
    {
        // The waiting events' texts, beside the journal.
        QFile bodies(support + QStringLiteral("/accounts/default/intake.sqlite-bodies0"));
        ASSERT_TRUE(bodies.open(QIODevice::WriteOnly));
        bodies.write("waiting text");
    }
    QString seen;
    QFile::Permissions seenMode{};
    const StagingSeen watch = [&](const QString &folder) {
        seen = folder;
        seenMode = QFileInfo(folder).permissions();
    };
    WriteReport report;
    ASSERT_EQ(writeArchive(support, archive(), std::nullopt, &report, Limits(), watch), std::nullopt);
    EXPECT_EQ(seenMode, ownerOnlyFolder);
    EXPECT_FALSE(QFileInfo::exists(seen));
    const QStringList names = namesIn(archive());
    EXPECT_FALSE(names.contains(QStringLiteral("Vorsk/accounts/default/intake.sqlite")));
    EXPECT_FALSE(names.contains(QStringLiteral("Vorsk/accounts/default/intake.sqlite-bodies0")));
    EXPECT_TRUE(names.contains(QStringLiteral("Vorsk/accounts/default/vorsk.sqlite")));
    EXPECT_TRUE(report.leftOut.isEmpty());
    EXPECT_EQ(report.entries, names.size());

    // Limits so tight that the picture cannot come along.
    for (const Limits &limits : {Limits{qint64(names.size() - 1), Limits().maxTotalBytes},
                                 Limits{Limits().maxEntries, report.bytes - 100}}) {
        WriteReport cut;
        ASSERT_EQ(writeArchive(support, archive(), std::nullopt, &cut, limits), std::nullopt);
        EXPECT_EQ(cut.leftOut, QStringList{QStringLiteral("accounts/default/inbound/photo.jpg")});
        EXPECT_TRUE(namesIn(archive()).contains(QStringLiteral("Vorsk/accounts/default/vorsk.sqlite")));
        auto staged = stage(archive(), support, limits);
        EXPECT_TRUE(staged.hasValue()) << "what was written can be restored under the same limits";
        if (staged.hasValue())
            discard(staged.value());
    }

    // A failure (a damaged database cannot be copied) leaves neither the
    // temporary folder nor a partial archive, and the archive before it stays.
    const QByteArray previous = read(archive());
    QByteArray damaged("SQLite format 3");
    damaged.append('\0');
    damaged.append(QByteArray(4096, '\x7f'));
    write(support + QStringLiteral("/accounts/default/other.sqlite"), damaged);
    seen.clear();
    EXPECT_NE(writeArchive(support, archive(), std::nullopt, nullptr, Limits(), watch), std::nullopt);
    EXPECT_FALSE(seen.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(seen));
    EXPECT_EQ(read(archive()), previous);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("backup.zip.part-*")}, QDir::Files), QStringList());
}

TEST_F(SupportBackupTest, AFailedRollbackSaysWhereTheDataIs)
{
    ASSERT_EQ(writeArchive(support, archive(), std::nullopt), std::nullopt);
    auto staged = stage(archive(), support);
    ASSERT_TRUE(staged.hasValue());
    const QMap<QString, QByteArray> before = tree(support);
    const QString aside = dir.filePath(QStringLiteral("data/Vorsk-還原前-3"));
    // Between the two renames the staged data goes and something takes the
    // support folder's place, so neither the data nor the rollback can move in.
    const auto failed = swapIn(staged.value(), support, aside, [&] {
        QDir(staged.value().dataRoot).removeRecursively();
        write(support + QStringLiteral("/intruder"), "x");
    });
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->supportMissing);
    EXPECT_TRUE(failed->message.contains(aside)) << failed->message.toStdString();
    EXPECT_EQ(tree(aside), before) << "the present data is whole in the set-aside folder";
    discard(staged.value());
}

TEST_F(SupportBackupTest, AnArchiveOfTheOldFolderNameRestoresTheSame)
{
    makeZip(archive(), {{QStringLiteral("Ostrel/accounts.json"), "[]"}, {QStringLiteral("Ostrel/settings.json"), "{}"}});
    auto staged = stage(archive(), support);
    ASSERT_TRUE(staged.hasValue()) << staged.error().toStdString();
    EXPECT_TRUE(staged.value().dataRoot.endsWith(QStringLiteral("/Ostrel")));
    discard(staged.value());
}

// Each rename the swap makes can fail; the user reads a Chinese sentence for
// the system's reason, and the system's own (English) text is kept for the log.
TEST_F(SupportBackupTest, AFailedRenameSaysWhyInChineseAndKeepsTheSystemsTextForTheLog)
{
    ASSERT_EQ(writeArchive(support, archive(), std::nullopt), std::nullopt);
    struct Case
    {
        const char *name;
        std::function<void(const Staged &, const QString &aside)> prepare;
        QString begins;
        int code;
    };
    const Case cases[] = {
        // Something already sits where the present data is to go aside.
        {"aside taken",
         [](const Staged &, const QString &aside) { write(aside + QStringLiteral("/other"), "x"); },
         QStringLiteral("無法把目前的資料移開："), ENOTEMPTY},
        // The staged data vanished before it could move in.
        {"staged gone", [](const Staged &staged, const QString &) { QDir(staged.dataRoot).removeRecursively(); },
         QStringLiteral("無法放入備份的資料："), ENOENT},
    };
    int n = 0;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        auto staged = stage(archive(), support);
        ASSERT_TRUE(staged.hasValue());
        const QMap<QString, QByteArray> before = tree(support);
        const QString aside = dir.filePath(QStringLiteral("data/Vorsk-還原前-1%1").arg(n++));
        row.prepare(staged.value(), aside);
        const auto failed = swapIn(staged.value(), support, aside);
        ASSERT_TRUE(failed.has_value());
        EXPECT_FALSE(failed->supportMissing);
        EXPECT_EQ(failed->message, row.begins + ErrorText::move(row.code) + QStringLiteral("。"));
        const QString systems = QString::fromLocal8Bit(std::strerror(row.code));
        EXPECT_FALSE(failed->message.contains(systems)) << failed->message.toStdString();
        EXPECT_TRUE(failed->detail.contains(systems)) << failed->detail.toStdString();
        EXPECT_TRUE(failed->logText().startsWith(failed->message));
        EXPECT_TRUE(failed->logText().contains(failed->detail));
        EXPECT_EQ(tree(support), before) << "the present data stays in place";
        discard(staged.value());
    }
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
