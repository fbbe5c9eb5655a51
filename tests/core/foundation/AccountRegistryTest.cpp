/*
 * Checks an account list kept as a JSON array on disk: how entries are added, changed, removed and
 * saved, and how the list is recovered when the file is damaged, lost or holds an identifier
 * twice. A scenario is laid out under the fixture's temporary home first, because the registry has
 * its accounts as soon as it is constructed. What reached the disk is then judged from the raw
 * bytes or from a second registry opened on the same path. Moving older data into the accounts
 * folder is a separate call, which leaves a registry that already has accounts alone.
 */
#include "core/foundation/AccountRegistry.h"
#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"
#include "core/util/Json.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::TempHome;

namespace {

// The paths are asked of AppPaths inside the test bodies rather than kept in fields, so they are
// resolved after the temporary home has been set up.
class AccountRegistryTest : public TempHome
{
protected:
    QString support() const { return AppPaths::supportDirectory(); }
    QString file() const { return AppPaths::accountsFile(); }
    // Matches by pattern because the end of the name varies. The names come back without their
    // folder, so a caller has to put support() in front before reading one.
    QStringList asideFiles() const
    {
        return QDir(support()).entryList({QStringLiteral("accounts.json.damaged-*")}, QDir::Files);
    }
};

// A to D take 0, 1, 2 and 3. Removing C frees 2, which E takes although three accounts remain, so
// the index is not simply the size of the list. Removing A then frees 0 for F.
TEST_F(AccountRegistryTest, ColoursTakeTheSmallestFreeIndex)
{
    AccountRegistry registry(file());
    auto a = registry.add(QStringLiteral("A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->colorIndex, 0);
    auto b = registry.add(QStringLiteral("B"));
    auto c = registry.add(QStringLiteral("C"));
    auto d = registry.add(QStringLiteral("D"));
    ASSERT_TRUE(b && c && d);
    // Takes the account by value, so the copy returned to update() is changed while the caller's
    // own object stays as add() gave it.
    auto withColor = [](LineAccount account, int color) {
        account.colorIndex = color;
        return account;
    };
    // Sets D's colour through update(), so that 0, 1 and 3 are the ones in use after C has gone,
    // whatever add() chose for D.
    ASSERT_TRUE(registry.update(withColor(*d, 3)));
    ASSERT_TRUE(registry.remove(c->id));
    EXPECT_EQ(registry.add(QStringLiteral("E"))->colorIndex, 2) << "0, 1 and 3 are in use";
    ASSERT_TRUE(registry.remove(a->id));
    EXPECT_EQ(registry.add(QStringLiteral("F"))->colorIndex, 0);
}

// The 64 accounts hold the indices 0 to 63, so the smallest free one is 64. The index grows past
// them and does not wrap round to a colour in use, so code that turns it into a colour must accept
// such values.
TEST_F(AccountRegistryTest, AllColoursUsedGivesTheCount)
{
    AccountRegistry registry(file());
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(registry.add(QString::number(i)));
    EXPECT_EQ(registry.add(QStringLiteral("65th"))->colorIndex, 64);
}

// The same name is given 50 times: names may repeat, so an account can only be told apart by its
// identifier. The form matters too, because the identifier names the account's folder and is
// checked again when the file is loaded.
TEST_F(AccountRegistryTest, IdentifiersAreShortHexAndUnique)
{
    AccountRegistry registry(file());
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const auto account = registry.add(QStringLiteral("x"));
        ASSERT_TRUE(account);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(account->id).hasMatch());
        EXPECT_FALSE(seen.contains(account->id));
        seen.insert(account->id);
    }
}

// The inner block ends the first registry before the file is read, so neither the bytes nor the
// reloaded list can come from its memory. The raw string holds the backslash literally, and the
// reload shows that the escape is undone.
TEST_F(AccountRegistryTest, FileFormatAndReload)
{
    {
        AccountRegistry registry(file());
        ASSERT_TRUE(registry.add(QStringLiteral("台北/信義店")));
    }
    const QByteArray bytes = readFile(file());
    EXPECT_TRUE(bytes.contains(R"(台北\/信義店)")) << "slashes are escaped in accounts.json";
    // The three comparisons form a chain that fixes the alphabetical key order: colorIndex,
    // createdAt, id, name. The quotes around the later two keep the search on the whole key and
    // not on the same letters inside another word.
    EXPECT_LT(bytes.indexOf("colorIndex"), bytes.indexOf("createdAt"));
    EXPECT_LT(bytes.indexOf("createdAt"), bytes.indexOf("\"id\""));
    EXPECT_LT(bytes.indexOf("\"id\""), bytes.indexOf("\"name\""));
    AccountRegistry reloaded(file());
    ASSERT_EQ(reloaded.accounts().size(), 1);
    EXPECT_EQ(reloaded.accounts()[0].name, QStringLiteral("台北/信義店"));
}

// Both calls succeed for an identifier the list does not hold, but they differ on disk: update()
// leaves the file uncreated, while remove() writes the list even though nothing was taken out.
TEST_F(AccountRegistryTest, UpdateOfUnknownIdSavesNothingRemoveAlwaysSaves)
{
    AccountRegistry registry(file());
    EXPECT_TRUE(registry.update(LineAccount{QStringLiteral("1a2b3c4d"), QStringLiteral("x"), 0, QDateTime::currentDateTimeUtc()}));
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_TRUE(registry.remove(QStringLiteral("1a2b3c4d")));
    // An empty array in indented form has a line break between its brackets; trimmed() takes off
    // the newline at the end of the file.
    EXPECT_EQ(readFile(file()).trimmed(), QByteArray("[\n]"));
}

// The identifier "default" has an empty keychain prefix, while another account uses its identifier
// as the prefix. The webhook path and the database folder are built from the identifier, so
// changing an identifier would change them all.
TEST_F(AccountRegistryTest, DerivedValues)
{
    const LineAccount legacy{QStringLiteral("default"), QStringLiteral("x"), 0, {}};
    EXPECT_EQ(legacy.keychainPrefix(), QString());
    EXPECT_EQ(legacy.webhookPath(), QStringLiteral("webhook/default"));
    const LineAccount added{QStringLiteral("1a2b3c4d"), QStringLiteral("y"), 1, {}};
    EXPECT_EQ(added.keychainPrefix(), QStringLiteral("1a2b3c4d"));
    EXPECT_EQ(added.webhookPath(), QStringLiteral("webhook/1a2b3c4d"));
    EXPECT_EQ(added.databaseFile(), support() + u"/accounts/1a2b3c4d/ostrel.sqlite");
}

// The parent folder does not exist and is not created, so the save fails. The account is in the
// list all the same: an error from add() means "not saved", not "not added", and a caller that
// retries would add a second one.
TEST_F(AccountRegistryTest, SaveFailureKeepsTheChangeInMemory)
{
    AccountRegistry registry(path(QStringLiteral("missing-folder/accounts.json")));
    const auto added = registry.add(QStringLiteral("A"));
    EXPECT_FALSE(added);
    EXPECT_FALSE(added.error().message.isEmpty());
    EXPECT_EQ(registry.accounts().size(), 1);
}

// One content of accounts.json that must be refused as a whole. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct DamagedCase
{
    const char *name;
    QByteArray bytes;
};

// Joins the fixture to the parameter interface, so that a TEST_P body has both the temporary home
// with its helpers and GetParam().
class DamagedRegistryTest : public AccountRegistryTest, public ::testing::WithParamInterface<DamagedCase>
{
};

// Four folders stand beside the damaged file, but only "default" and "1a2b3c4d" have names that
// are valid identifiers. "NOTHEX!!" has the right length of eight, so checking the length alone
// would let it in. The default account comes first although its folder is made second and
// "1a2b3c4d" sorts before it.
TEST_P(DamagedRegistryTest, IsKeptAsideAndRebuiltFromFolders)
{
    writeFile(file(), GetParam().bytes);
    QDir().mkpath(support() + u"/accounts/1a2b3c4d");
    QDir().mkpath(support() + u"/accounts/default");
    QDir().mkpath(support() + u"/accounts/..evil");
    QDir().mkpath(support() + u"/accounts/NOTHEX!!");

    AccountRegistry registry(file());
    const auto accounts = registry.accounts();
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].id, QStringLiteral("default"));
    // The folder has no settings.json to take a shop name from, so the default account gets its
    // fixed name.
    EXPECT_EQ(accounts[0].name, QStringLiteral("我的官方帳號"));
    EXPECT_EQ(accounts[1].id, QStringLiteral("1a2b3c4d"));
    EXPECT_NE(accounts[0].colorIndex, accounts[1].colorIndex);

    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    // The copy has to match byte for byte, since it is the last place where the names and colours
    // of the old list can still be found.
    EXPECT_EQ(readFile(support() + u'/' + aside[0]), GetParam().bytes);
    EXPECT_EQ(AccountRegistry(file()).accounts(), accounts) << "the rebuilt list is saved";

    // The value is false because the list already has accounts. The call itself succeeds, which is
    // why value() can be read.
    EXPECT_FALSE(registry.migrateLegacyIfNeeded(support()).value()) << "a rebuilt registry is not empty";
}

// One bad entry condemns the whole file. "{}" is valid JSON but not an array; the other entries
// lack a field, have an identifier that is not eight lower-case hex digits, or hold a number out
// of range. The identifier "../../x" would lead out of the accounts folder. The overflowing
// instant is 9223371500000000000 in milliseconds, still just under the 64-bit limit of
// 9223372036854775807, so a check of the multiplication alone would pass it.
INSTANTIATE_TEST_SUITE_P(
    Foundation, DamagedRegistryTest,
    ::testing::Values(DamagedCase{"notJson", "{{{"}, DamagedCase{"object", "{}"},
                      DamagedCase{"missingColorIndex", R"([{"id":"1a2b3c4d","name":"x","createdAt":1}])"},
                      DamagedCase{"pathInId", R"([{"id":"../../x","name":"x","colorIndex":0,"createdAt":1}])"},
                      DamagedCase{"upperCaseId", R"([{"id":"1A2B3C4D","name":"x","colorIndex":0,"createdAt":1}])"},
                      // Instants far outside any date overflowed the conversion to milliseconds.
                      DamagedCase{"createdAtOverflowing",
                                  R"([{"id":"1a2b3c4d","name":"x","colorIndex":0,"createdAt":9223371500000000}])"},
                      DamagedCase{"createdAtHuge", R"([{"id":"1a2b3c4d","name":"x","colorIndex":0,"createdAt":1e300}])"},
                      DamagedCase{"negativeColorIndex", R"([{"id":"1a2b3c4d","name":"x","colorIndex":-1,"createdAt":1}])"}),
    [](const auto &info) { return std::string(info.param.name); });

// The repeated entry stands last, with another account between it and the first, so the expected
// order also shows that dropping it leaves the others in place. Unlike the damaged contents above,
// a repeated identifier does not condemn the file.
TEST_F(AccountRegistryTest, RepeatedIdentifiersKeepTheFirstAndAreLogged)
{
    writeFile(file(), R"([{"id":"1a2b3c4d","name":"first","colorIndex":0,"createdAt":1},)"
                      R"({"id":"5e6f7a8b","name":"other","colorIndex":1,"createdAt":2},)"
                      R"({"id":"1a2b3c4d","name":"second","colorIndex":2,"createdAt":3}])");
    // The shared log belongs to the process and may already hold entries of earlier tests. Its
    // size is noted before the registry loads, so that mid(logged) below gives what the load
    // added.
    const qsizetype logged = EventLog::shared().recentEntries().size();
    AccountRegistry registry(file());
    const auto accounts = registry.accounts();
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].name, QStringLiteral("first"));
    EXPECT_EQ(accounts[1].name, QStringLiteral("other"));
    EXPECT_EQ(registry.account(QStringLiteral("1a2b3c4d"))->name, QStringLiteral("first"));
    EXPECT_TRUE(asideFiles().isEmpty()) << "the file itself is sound";

    const auto entries = EventLog::shared().recentEntries().mid(logged);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    EXPECT_EQ(entries[0].category, QStringLiteral("app"));
    EXPECT_TRUE(entries[0].message.contains(QStringLiteral("1a2b3c4d"))) << entries[0].message.toStdString();
    // The warning names the dropped entry as well as the identifier, because the next save removes
    // that name from the file.
    EXPECT_TRUE(entries[0].message.contains(QStringLiteral("second"))) << entries[0].message.toStdString();

    // The next save writes the list without the repeated entry.
    ASSERT_TRUE(registry.remove(QStringLiteral("5e6f7a8b")));
    // Two accounts were loaded and one was removed, so one is left. Had the repeated entry been
    // kept, the array would hold two.
    const auto saved = Json::parseArray(readFile(file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 1);
}

// With neither a file nor account folders there is nothing to rebuild from. Loading alone does not
// create the file.
TEST_F(AccountRegistryTest, MissingFileIsEmptyWithoutAside)
{
    AccountRegistry registry(file());
    EXPECT_TRUE(registry.accounts().isEmpty());
    EXPECT_TRUE(asideFiles().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
}

// The name is taken from shop.name in the account's own settings.json. A name of spaces counts as
// none, as does a folder without settings, and both fall back to a label with the identifier. The
// default account leads and the others follow in the order of their identifiers.
TEST_F(AccountRegistryTest, MissingFileBesideAccountFoldersIsRebuiltNamedAfterTheShops)
{
    writeFile(support() + u"/accounts/1a2b3c4d/settings.json", R"({"shop":{"name":"小森咖啡"}})");
    writeFile(support() + u"/accounts/2b3c4d5e/settings.json", R"({"shop":{"name":"  "}})");
    QDir().mkpath(support() + u"/accounts/3c4d5e6f");
    writeFile(support() + u"/accounts/default/settings.json", R"({"shop":{"name":"阿明髮廊"}})");

    AccountRegistry registry(file());
    const auto accounts = registry.accounts();
    ASSERT_EQ(accounts.size(), 4);
    EXPECT_EQ(accounts[0].id, QStringLiteral("default"));
    EXPECT_EQ(accounts[0].name, QStringLiteral("阿明髮廊"));
    EXPECT_EQ(accounts[1].name, QStringLiteral("小森咖啡"));
    EXPECT_EQ(accounts[2].name, QStringLiteral("帳號 2b3c4d5e")) << "no shop name to take";
    EXPECT_EQ(accounts[3].name, QStringLiteral("帳號 3c4d5e6f"));
    EXPECT_TRUE(asideFiles().isEmpty()) << "there was nothing to keep aside";
    EXPECT_EQ(AccountRegistry(file()).accounts(), accounts) << "the rebuilt list is saved";
}

// A journal still in the support folder shows that the move of the database has not finished.
// Rebuilding from accounts/default here would give a list that is not empty, and
// migrateLegacyIfNeeded() would then leave the journal, with any changes in it, behind.
TEST_F(AccountRegistryTest, MissingFileBesideAnUnfinishedMoveOfOlderDataIsLeftToTheMigration)
{
    writeFile(support() + u"/ostrel.sqlite-wal", "older journal");
    writeFile(support() + u"/accounts/default/ostrel.sqlite", "moved database");
    AccountRegistry registry(file());
    EXPECT_TRUE(registry.accounts().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
}

// The name has 240 + 5 = 245 characters. With ".damaged-" it reaches 254, which leaves one
// character of the usual limit of 255 for the rest of the suffix.
TEST_F(AccountRegistryTest, WritesAreRefusedWhileTheDamagedFileCannotBeKeptAside)
{
    // The aside name (this name and a suffix) is over the file system's limit, so
    // the damaged file cannot be renamed; the file itself can still be written.
    const QString longFile = support() + u'/' + QString(240, u'a') + u".json";
    // The entry lacks colorIndex, which makes the file damaged while its name is still readable. A
    // list rebuilt from the folder would not have that name, so overwriting the file would lose
    // it.
    const QByteArray damaged = R"([{"id":"1a2b3c4d","name":"小森咖啡","createdAt":1}])";
    writeFile(longFile, damaged);
    QDir().mkpath(support() + u"/accounts/1a2b3c4d");

    AccountRegistry registry(longFile);
    ASSERT_EQ(registry.accounts().size(), 1) << "the accounts can still be served";
    EXPECT_FALSE(registry.add(QStringLiteral("B")));
    // The name is really changed, so the refusal cannot be mistaken for an update that had nothing
    // to write.
    LineAccount renamed = registry.accounts().first();
    renamed.name = QStringLiteral("改名");
    EXPECT_FALSE(registry.update(renamed));
    EXPECT_FALSE(registry.remove(QStringLiteral("1a2b3c4d")));
    EXPECT_EQ(readFile(longFile), damaged) << "the only copy of the names is kept";
}

// The database and its journal are moved together, since SQLite may hold committed changes in the
// journal that are not in the main file yet. The settings are copied instead, so both places have
// them afterwards.
TEST_F(AccountRegistryTest, LegacyMigrationMovesDatabaseAndCopiesSettings)
{
    writeFile(support() + u"/ostrel.sqlite", "db");
    writeFile(support() + u"/ostrel.sqlite-wal", "wal");
    writeFile(support() + u"/settings.json", "{\"port\":1}");
    AccountRegistry registry(file());
    // The result has two layers: whether the call succeeded, and, as its value, whether older data
    // was moved. Testing the result alone would not tell the two apart.
    const auto migrated = registry.migrateLegacyIfNeeded(support());
    ASSERT_TRUE(migrated);
    EXPECT_TRUE(*migrated);
    const QString dir = support() + u"/accounts/default";
    EXPECT_EQ(readFile(dir + u"/ostrel.sqlite"), QByteArray("db"));
    EXPECT_EQ(readFile(dir + u"/ostrel.sqlite-wal"), QByteArray("wal"));
    EXPECT_FALSE(QFile::exists(support() + u"/ostrel.sqlite"));
    EXPECT_EQ(readFile(dir + u"/settings.json"), QByteArray("{\"port\":1}"));
    EXPECT_TRUE(QFile::exists(support() + u"/settings.json")) << "the global settings stay";
    const auto saved = AccountRegistry(file()).accounts();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].id, QStringLiteral("default"));
    EXPECT_EQ(saved[0].name, QStringLiteral("我的官方帳號"));
    EXPECT_EQ(saved[0].colorIndex, 0);
}

// False means that no data was moved, not that nothing was done: the default account is created
// and saved. That makes the list non-empty, so a database that turns up later is left where it is.
TEST_F(AccountRegistryTest, LegacyMigrationWithoutDataStillCreatesDefault)
{
    AccountRegistry registry(file());
    EXPECT_FALSE(registry.migrateLegacyIfNeeded(support()).value());
    ASSERT_EQ(AccountRegistry(file()).accounts().size(), 1);

    const QByteArray before = readFile(file());
    writeFile(support() + u"/ostrel.sqlite", "db");
    EXPECT_FALSE(registry.migrateLegacyIfNeeded(support()).value());
    EXPECT_TRUE(QFile::exists(support() + u"/ostrel.sqlite")) << "a non-empty registry touches nothing";
    EXPECT_EQ(readFile(file()), before);
}

// The account's own database wins over the older one. Neither file is overwritten or removed, and
// the value is false because nothing was moved.
TEST_F(AccountRegistryTest, LegacyMigrationLeavesAnExistingAccountDatabase)
{
    writeFile(support() + u"/ostrel.sqlite", "old");
    writeFile(support() + u"/accounts/default/ostrel.sqlite", "current");
    AccountRegistry registry(file());
    EXPECT_FALSE(registry.migrateLegacyIfNeeded(support()).value());
    EXPECT_EQ(readFile(support() + u"/accounts/default/ostrel.sqlite"), QByteArray("current"));
    EXPECT_EQ(readFile(support() + u"/ostrel.sqlite"), QByteArray("old"));
}

} // namespace
