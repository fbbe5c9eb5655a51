/*
 * Feeds command lines to the launch option parser and compares the result with what each should
 * give. Launches that start the application run through one table of cases, each passed to the
 * same parameterized test. Those that only print text, and the decoding of the raw arguments, have
 * tests of their own.
 */
#include "app/entry/LaunchOptions.h"

#include <gtest/gtest.h>

using OstrelApp::LaunchOptions;

namespace {

// One row of the table: a command line and the options it must give. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct Case
{
    const char *name;
    QStringList arguments;
    bool snapshot;
    bool openWindow;
    std::optional<QString> page;
};

class LaunchOptionsTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(LaunchOptionsTest, Parses)
{
    const auto options = LaunchOptions::parse(GetParam().arguments, QStringLiteral("1.2.3"));
    EXPECT_EQ(options.printAndExit, std::nullopt) << "these launches start the application";
    EXPECT_EQ(options.snapshotMode, GetParam().snapshot);
    EXPECT_EQ(options.openWindow, GetParam().openWindow);
    EXPECT_EQ(options.page, GetParam().page);
}

const QString program = QStringLiteral("vorsk");

// An empty value counts as no page, but the window still opens. A value ends at a second equals
// sign, so "bookings=x" gives "bookings", and of two pages the first is kept.
INSTANTIATE_TEST_SUITE_P(
    Entry, LaunchOptionsTest,
    ::testing::Values(
        Case{"none", {program}, false, false, std::nullopt},
        Case{"page", {program, QStringLiteral("--open-window=chat")}, false, true, QStringLiteral("chat")},
        Case{"bare", {program, QStringLiteral("--open-window")}, false, true, std::nullopt},
        Case{"loneEquals", {program, QStringLiteral("--open-window=")}, false, true, std::nullopt},
        Case{"twoEquals", {program, QStringLiteral("--open-window=bookings=x")}, false, true, QStringLiteral("bookings")},
        Case{"firstWins",
             {program, QStringLiteral("--open-window=chat"), QStringLiteral("--open-window=bookings")},
             false, true, QStringLiteral("chat")},
        Case{"snapshot", {program, QStringLiteral("--snapshot=/tmp/shots")}, true, false, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LaunchOptionsPrinting, HelpAndVersionAskOnlyForText)
{
    const QString version = QStringLiteral("1.2.3");
    for (const char *argument : {"--help", "-h"}) {
        SCOPED_TRACE(argument);
        const auto options =
            LaunchOptions::parse({program, QStringLiteral("--open-window=chat"), QString::fromLatin1(argument)}, version);
        ASSERT_TRUE(options.printAndExit);
        EXPECT_TRUE(options.printAndExit->contains(u"--open-window"));
        EXPECT_TRUE(options.printAndExit->contains(u"--version"));
    }
    for (const char *argument : {"--version", "-v"}) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(LaunchOptions::parse({program, QString::fromLatin1(argument)}, version).printAndExit,
                  QStringLiteral("Vorsk 1.2.3\n"));
    }
    // The option must match as a whole: "--versions" merely begins with "--version", so nothing is
    // printed.
    EXPECT_EQ(LaunchOptions::parse({program, QStringLiteral("--versions")}, version).printAndExit, std::nullopt);
}

TEST(LaunchOptionsPrinting, ArgumentsAreReadFromTheRawCommandLine)
{
    // The escaped bytes are the UTF-8 form of 預約, three bytes for each character.
    const char *argv[] = {"vorsk", "--open-window=\xE9\xA0\x90\xE7\xB4\x84"};
    EXPECT_EQ(LaunchOptions::arguments(2, argv), (QStringList{program, QStringLiteral("--open-window=預約")}));
}

} // namespace
