#include "app/entry/LaunchOptions.h"

#include <gtest/gtest.h>

using OstrelApp::LaunchOptions;

namespace {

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
    const auto options = LaunchOptions::parse(GetParam().arguments);
    EXPECT_EQ(options.snapshotMode, GetParam().snapshot);
    EXPECT_EQ(options.openWindow, GetParam().openWindow);
    EXPECT_EQ(options.page, GetParam().page);
}

const QString program = QStringLiteral("vorsk");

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

} // namespace
