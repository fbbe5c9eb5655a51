/*
 * Tests login autostart through real entry files, and the desktop entry parsing and quoting
 * beneath it. The LoginItemTest cases write or register an entry below configHome() and then
 * compare what LoginItem reports with what is on disk. The DesktopEntryTest cases work on strings
 * alone. The state to watch is the bundled agent file: while it exists, LoginItem uses the agent's
 * entry instead of the program's own, so it must not outlive a test.
 */
#include "core/platform/DesktopEntry.h"
#include "core/platform/LoginItem.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Ostrel;
using Status = LoginItem::Status;
using TestSupport::TempHome;

namespace {

class LoginItemTest : public TempHome
{
protected:
    // A leftover agent file would switch the next test to the agent's entry and break those that
    // expect appEntry(). Tests that shipped none are unaffected, since removing a missing file
    // merely returns false.
    void TearDown() override
    {
        QFile::remove(LoginItem::bundledAgentFile());
        TempHome::TearDown();
    }

    // Spelled out instead of taken from LoginItem::entryFile(), so that the tests check that
    // function against an independent value.
    QString appEntry() const { return configHome() + QStringLiteral("/autostart/com.quarmel.vorsk.desktop"); }
    static void shipAgent(const QByteArray &contents) { writeFile(LoginItem::bundledAgentFile(), contents); }
};

TEST_F(LoginItemTest, EntryLivesInTheXdgAutostartFolder)
{
    EXPECT_EQ(LoginItem::autostartDirectory(), configHome() + QStringLiteral("/autostart"));
    EXPECT_FALSE(LoginItem::hasBundledAgent());
    EXPECT_EQ(LoginItem::entryFile(), appEntry());
}

TEST_F(LoginItemTest, StatusFollowsTheEntryAndItsProgram)
{
    // The running test binary serves as a program that certainly exists and can be executed.
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QString plain = path(QStringLiteral("plain-file"));
    writeFile(plain, "data");
    // Without an execute bit the file exists but cannot be run, which separates "not executable"
    // from "program gone" in the table.
    ASSERT_TRUE(QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    struct Case
    {
        const char *name;
        // Absent means no file is written at all, which is different from an entry lacking keys.
        std::optional<QByteArray> entry;
        Status expected;
    };
    // A missing or unusable program gives NotFound, while an entry from which no program can be
    // read gives Unknown. The two switched-off entries name a working program, so only the extra
    // key can account for RequiresApproval.
    const Case cases[] = {
        {"no entry", std::nullopt, Status::NotRegistered},
        {"program there", "[Desktop Entry]\nType=Application\nExec=" + self + "\n", Status::Enabled},
        {"program on PATH", "[Desktop Entry]\nExec=sh -c true\n", Status::Enabled},
        {"quoted program with arguments", "[Desktop Entry]\nExec=\"" + self + "\" --flag\n", Status::Enabled},
        {"hidden by the desktop", "[Desktop Entry]\nExec=" + self + "\nHidden=true\n", Status::RequiresApproval},
        {"switched off", "[Desktop Entry]\nExec=" + self + "\nX-GNOME-Autostart-enabled=false\n",
         Status::RequiresApproval},
        {"program gone", "[Desktop Entry]\nExec=/nonexistent/bin/vorsk\n", Status::NotFound},
        {"not on PATH", "[Desktop Entry]\nExec=vorsk-not-installed-anywhere\n", Status::NotFound},
        {"not executable", "[Desktop Entry]\nExec=" + QFile::encodeName(plain) + "\n", Status::NotFound},
        {"exec in another group", "[Desktop Action x]\nExec=" + self + "\n", Status::Unknown},
        {"no exec", "[Desktop Entry]\nType=Application\n", Status::Unknown},
        {"broken quoting", "[Desktop Entry]\nExec=\"" + self + "\n", Status::Unknown},
    };
    for (const Case &c : cases) {
        // Starts each case without an entry, so the "no entry" case holds wherever it stands in
        // the table.
        QFile::remove(appEntry());
        if (c.entry)
            writeFile(appEntry(), *c.entry);
        EXPECT_EQ(LoginItem::status(), c.expected) << c.name;
        // True for just the three Enabled rows; an entry that is present but switched off does not
        // count as enabled.
        EXPECT_EQ(LoginItem::isEnabled(), c.expected == Status::Enabled) << c.name;
    }
}

TEST_F(LoginItemTest, Descriptions)
{
    EXPECT_EQ(LoginItem::description(Status::NotRegistered), QStringLiteral("未註冊"));
    EXPECT_EQ(LoginItem::description(Status::Enabled), QStringLiteral("已啟用"));
    EXPECT_EQ(LoginItem::description(Status::RequiresApproval),
              QStringLiteral("需要在桌面環境的「設定 > 自動啟動應用程式」允許"));
    EXPECT_EQ(LoginItem::description(Status::NotFound), QStringLiteral("找不到服務"));
    EXPECT_EQ(LoginItem::description(Status::Unknown), QStringLiteral("未知"));
    // 42 is none of the five values above, so this covers the fallback text for a value out of
    // range.
    EXPECT_EQ(LoginItem::description(static_cast<Status>(42)), QStringLiteral("未知"));
    EXPECT_EQ(LoginItem::statusDescription(), QStringLiteral("未註冊"));
}

TEST_F(LoginItemTest, EnablingRegistersTheRunningProgram)
{
    ASSERT_TRUE(LoginItem::setEnabled(true).hasValue());
    EXPECT_EQ(LoginItem::status(), Status::Enabled);
    EXPECT_EQ(LoginItem::statusDescription(), QStringLiteral("已啟用"));
    const auto values = DesktopEntry::parse(readFile(appEntry()));
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(values->value(QStringLiteral("Name")), QStringLiteral("Vorsk"));
    // Compares the decoded program, not the raw Exec text, so the test does not depend on how the
    // path was quoted.
    EXPECT_EQ(DesktopEntry::execProgram(values->value(QStringLiteral("Exec"))),
              QCoreApplication::applicationFilePath());

    ASSERT_TRUE(LoginItem::setEnabled(true).hasValue()); // again: still one entry
    EXPECT_EQ(QDir(LoginItem::autostartDirectory()).entryList(QDir::Files).size(), 1);

    ASSERT_TRUE(LoginItem::setEnabled(false).hasValue());
    EXPECT_FALSE(QFileInfo::exists(appEntry()));
    EXPECT_EQ(LoginItem::status(), Status::NotRegistered);
    // Disabling is idempotent: a missing entry counts as success.
    EXPECT_TRUE(LoginItem::setEnabled(false).hasValue()); // nothing to remove
}

// Shipping the agent file only selects which entry is used; registration still needs
// setEnabled(true). The extra X- key makes the content distinctive, so the byte comparison shows
// that the shipped entry was copied and not generated.
TEST_F(LoginItemTest, ShippedAgentEntryIsRegisteredWhenPresent)
{
    const QByteArray agent = "[Desktop Entry]\nType=Application\nName=Vorsk\nExec=sh -c true\nX-Vorsk-Agent=1\n";
    shipAgent(agent);
    ASSERT_TRUE(LoginItem::hasBundledAgent());
    const QString agentEntry = configHome() + QStringLiteral("/autostart/com.quarmel.vorsk.agent.desktop");
    EXPECT_EQ(LoginItem::entryFile(), agentEntry);
    EXPECT_EQ(LoginItem::status(), Status::NotRegistered);

    ASSERT_TRUE(LoginItem::setEnabled(true).hasValue());
    EXPECT_EQ(readFile(agentEntry), agent);
    EXPECT_FALSE(QFileInfo::exists(appEntry()));
    EXPECT_EQ(LoginItem::status(), Status::Enabled);

    // Without the shipped entry the choice falls back to the program's own entry.
    QFile::remove(LoginItem::bundledAgentFile());
    EXPECT_EQ(LoginItem::entryFile(), appEntry());
    // The agent's entry is still in the autostart folder at this point, but status now looks at
    // the program's own entry, which was never written.
    EXPECT_EQ(LoginItem::status(), Status::NotRegistered);
}

TEST_F(LoginItemTest, FailureNamesTheEntry)
{
    // A file where the autostart folder should be.
    writeFile(LoginItem::autostartDirectory(), "not a folder");
    // The folder cannot be created while a file occupies its path, so enabling has to fail, and
    // the error must name that path.
    const auto enabled = LoginItem::setEnabled(true);
    ASSERT_FALSE(enabled.hasValue());
    EXPECT_TRUE(enabled.error().message.contains(LoginItem::autostartDirectory()));
    EXPECT_EQ(LoginItem::status(), Status::NotRegistered);
}

TEST(DesktopEntryTest, ProgramPathsSurviveTheExecLine)
{
    // Each path holds something with a meaning of its own in an Exec line or in the file format:
    // blanks, quotes and backslashes, percent signs, which start field codes, and line breaks. The
    // last one would add a Hidden key if its line breaks were written raw.
    const QString paths[] = {
        QStringLiteral("/opt/Vorsk/bin/vorsk"),
        QStringLiteral("/home/王小明/My Apps/vorsk"),
        QStringLiteral("/tmp/a\"b$c`d\\e'f"),
        QStringLiteral("/tmp/100%/%f/vorsk"),
        QStringLiteral("/tmp/line\nbreak\tand;rm -rf ~"),
        QStringLiteral("/tmp/Exec=evil\n[Desktop Entry]\nHidden=true"),
    };
    for (const QString &path : paths) {
        const QByteArray entry = LoginItem::applicationEntry(path);
        const auto values = DesktopEntry::parse(entry);
        ASSERT_TRUE(values.has_value()) << path.toStdString();
        EXPECT_EQ(DesktopEntry::execProgram(values->value(QStringLiteral("Exec"))), path) << entry.toStdString();
        EXPECT_FALSE(values->contains(QStringLiteral("Hidden"))) << entry.toStdString();
        // The last path contains two line breaks, so writing them unescaped would give 8 instead
        // of 6.
        EXPECT_EQ(entry.count('\n'), 6) << "one line per key: " << entry.toStdString();
    }
}

TEST(DesktopEntryTest, ReadsTheDesktopEntryGroupOnly)
{
    // After C++ unescaping the parser sees A\sB, which becomes "A B", and x\\y, which becomes x\y.
    // The group header ends in a carriage return that must be tolerated, and the later Name=Other
    // must not replace the first Name.
    const auto values = DesktopEntry::parse("# comment\n[Desktop Entry]\r\nName=A\\sB\nName[zh_TW]=甲\nComment=x\\\\y\n"
                                            "[Desktop Action other]\nName=Other\n");
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->value(QStringLiteral("Name")), QStringLiteral("A B"));
    EXPECT_EQ(values->value(QStringLiteral("Comment")), QStringLiteral("x\\y"));
    EXPECT_FALSE(values->contains(QStringLiteral("Name[zh_TW]")));
    // Without a [Desktop Entry] group the result is absent, not an empty map.
    EXPECT_FALSE(DesktopEntry::parse("[Other]\nExec=x\n").has_value());
    // Leading blanks are skipped and arguments dropped; an empty line yields an empty program.
    EXPECT_EQ(DesktopEntry::execProgram(QStringLiteral("  vorsk --x")), QStringLiteral("vorsk"));
    EXPECT_EQ(DesktopEntry::execProgram(QString()), QString());
}

} // namespace
