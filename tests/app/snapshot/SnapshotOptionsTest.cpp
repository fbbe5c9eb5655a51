// Reading the output folder and the run's switches from the command line.

#include "app/snapshot/SnapshotOptions.h"

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

const QString temporary = QStringLiteral("/tmp/system-temp");

struct FolderCase
{
    const char *name;
    QStringList arguments;
    QString folder;
};

class SnapshotFolderTest : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(SnapshotFolderTest, TakesTheSecondPieceOfTheFirstSnapshotArgument)
{
    const FolderCase &c = GetParam();
    EXPECT_EQ(SnapshotOptions::parse(c.arguments, temporary).outputFolder, c.folder);
}

const QString program = QStringLiteral("vorsk");

INSTANTIATE_TEST_SUITE_P(
    Arguments, SnapshotFolderTest,
    ::testing::Values(
        FolderCase{"NoSnapshotArgument", {program}, temporary},
        FolderCase{"Bare", {program, QStringLiteral("--snapshot")}, temporary},
        FolderCase{"LoneEquals", {program, QStringLiteral("--snapshot=")}, temporary},
        FolderCase{"AbsolutePath", {program, QStringLiteral("--snapshot=/out/shots")}, QStringLiteral("/out/shots")},
        FolderCase{"TwoEqualsBeforeThePath", {program, QStringLiteral("--snapshot==/out")}, QStringLiteral("/out")},
        FolderCase{"PathWithEqualsIsCut", {program, QStringLiteral("--snapshot=/out/a=b")}, QStringLiteral("/out/a")},
        FolderCase{"FurtherLettersStillMatch", {program, QStringLiteral("--snapshots=/out")}, QStringLiteral("/out")},
        FolderCase{"FirstInListOrder",
                   {program, QStringLiteral("--snapshot"), QStringLiteral("--snapshot=/second")}, temporary},
        FolderCase{"OtherArgumentsIgnored",
                   {program, QStringLiteral("--open-window=/x"), QStringLiteral("--snapshot=/out")},
                   QStringLiteral("/out")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SnapshotSwitchesTest, EditorDemoAndRichMenuOnlyMatchExactly)
{
    const auto both = SnapshotOptions::parse(
        {program, QStringLiteral("--snapshot"), QStringLiteral("--richmenu-only"), QStringLiteral("--editor-demo")},
        temporary);
    EXPECT_TRUE(both.editorDemo);
    EXPECT_TRUE(both.richMenuOnly);

    const auto appended = SnapshotOptions::parse(
        {program, QStringLiteral("--snapshot"), QStringLiteral("--editor-demo=1"), QStringLiteral("--richmenu-only=x")},
        temporary);
    EXPECT_FALSE(appended.editorDemo);
    EXPECT_FALSE(appended.richMenuOnly);
}

} // namespace
