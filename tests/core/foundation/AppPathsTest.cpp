/*
 * Checks where the application keeps its files and how data moves from an older folder to the
 * present one. Asking for some paths has effects: the account folder and the cloudflared
 * configuration are created on the way. The move merges logs, takes the other entries over and is
 * refused when the new folder already holds data. The tests lay out both folders under a temporary
 * data home, make the call and then look at the files.
 */
#include "core/foundation/AppPaths.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::TempHome;

namespace {

class AppPathsTest : public TempHome
{
protected:
    // The older folder carries the name that the namespace and the database file still use; only
    // the folder has changed its name.
    QString oldFolder() const { return dataHome() + u"/Ostrel"; }
    QString newFolder() const { return dataHome() + u"/Vorsk"; }
};

TEST_F(AppPathsTest, SupportFolderLivesInTheDataHomeAndIsPrivate)
{
    EXPECT_EQ(AppPaths::supportDirectory(), newFolder());
    // Qt gives each class of user one hex digit of the permissions, so 0x0077 covers read, write
    // and execute for group and others.
    EXPECT_EQ(QFileInfo(newFolder()).permissions() & 0x0077, 0) << "group and others have no access";
    EXPECT_EQ(AppPaths::accountsFile(), newFolder() + u"/accounts.json");
    EXPECT_EQ(AppPaths::settingsFile(), newFolder() + u"/settings.json");
    EXPECT_FALSE(QFile::exists(AppPaths::accountsFile()));
}

TEST_F(AppPathsTest, AccountDirectoryCreatesAccountsFolder)
{
    const QString dir = AppPaths::accountDirectory(QStringLiteral("1a2b3c4d"));
    EXPECT_EQ(dir, newFolder() + u"/accounts/1a2b3c4d");
    EXPECT_TRUE(QFileInfo(dir).isDir());
}

// Asking for the path creates the file if there is none. The second call must find the edited file
// and leave it as it is.
TEST_F(AppPathsTest, CloudflaredConfigIsWrittenOnceAndNeverChanged)
{
    const QString config = AppPaths::cloudflaredConfigFile();
    EXPECT_EQ(readFile(config), QStringLiteral("# Vorsk 專用，刻意留空\n").toUtf8());
    writeFile(config, "edited: true\n");
    AppPaths::cloudflaredConfigFile();
    EXPECT_EQ(readFile(config), QByteArray("edited: true\n"));
}

TEST_F(AppPathsTest, NoOldFolderMovesNothing)
{
    EXPECT_FALSE(AppPaths::migrateLegacyFolderIfNeeded());
    EXPECT_FALSE(QFileInfo::exists(newFolder()));
}

// Any one of these four names in the new folder is enough to refuse the move, and the older data
// then stays in place.
TEST_F(AppPathsTest, ExistingDataBlocksTheMove)
{
    for (const auto *name : {u"accounts.json", u"settings.json", u"accounts", u"ostrel.sqlite"}) {
        // Clears both folders, so that an entry from the round before cannot be what blocks the
        // move in this one.
        QDir(dataHome()).removeRecursively();
        writeFile(oldFolder() + u"/settings.json", "{}");
        // "accounts" is a folder, and it blocks the move even while it is empty.
        if (QStringView(name) == u"accounts")
            QDir().mkpath(newFolder() + u"/accounts");
        else
            writeFile(newFolder() + u'/' + QStringView(name), "{}");
        EXPECT_FALSE(AppPaths::migrateLegacyFolderIfNeeded()) << QStringView(name).toString().toStdString();
        EXPECT_TRUE(QFile::exists(oldFolder() + u"/settings.json"));
    }
}

// A new folder with nothing but logs does not block the move. Where both sides have a log for the
// same day, the older text goes in front, which keeps the lines in order of time.
TEST_F(AppPathsTest, MovesEntriesAndMergesLogsOlderLinesFirst)
{
    writeFile(oldFolder() + u"/settings.json", "{\"port\":1}");
    writeFile(oldFolder() + u"/ostrel.sqlite", "db");
    writeFile(oldFolder() + u"/logs/2025-01-01.log", "old\n");
    writeFile(oldFolder() + u"/logs/2025-01-02.log", "only old\n");
    writeFile(newFolder() + u"/logs/2025-01-01.log", "new\n");

    EXPECT_TRUE(AppPaths::migrateLegacyFolderIfNeeded());
    EXPECT_EQ(readFile(newFolder() + u"/logs/2025-01-01.log"), QByteArray("old\nnew\n"));
    EXPECT_EQ(readFile(newFolder() + u"/logs/2025-01-02.log"), QByteArray("only old\n"));
    EXPECT_EQ(readFile(newFolder() + u"/settings.json"), QByteArray("{\"port\":1}"));
    EXPECT_EQ(readFile(newFolder() + u"/ostrel.sqlite"), QByteArray("db"));
    EXPECT_FALSE(QFileInfo::exists(oldFolder()));
}

// The result tells whether anything besides logs was taken over. It is false here although the
// logs were merged and the older folder is gone.
TEST_F(AppPathsTest, OnlyLogsMergedIsNotAMove)
{
    writeFile(oldFolder() + u"/logs/2025-01-01.log", "old\n");
    writeFile(newFolder() + u"/logs/2025-01-01.log", "new\n");
    EXPECT_FALSE(AppPaths::migrateLegacyFolderIfNeeded());
    EXPECT_EQ(readFile(newFolder() + u"/logs/2025-01-01.log"), QByteArray("old\nnew\n"));
    EXPECT_FALSE(QFileInfo::exists(oldFolder()));
}

TEST_F(AppPathsTest, RemoveAllDataDeletesTheSupportFolder)
{
    writeFile(newFolder() + u"/accounts/default/settings.json", "{}");
    EXPECT_TRUE(AppPaths::removeAllData().hasValue());
    EXPECT_FALSE(QFileInfo::exists(newFolder()));
}

} // namespace
