// The CSV field: every field quoted alike, and the formula guard over what a
// customer can choose (a display name, a message): leading white space, control
// and format characters, and compatibility forms of the formula characters.
#include "core/util/CsvFile.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// One row of the table: a value and whether field() must put an apostrophe in front of it. The
// expected text is built from these two, so a new case needs no hand-written CSV.
struct FieldCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores; gtest refuses other names.
    const char *name;
    QString value;
    bool guarded;
};

class CsvFieldTest : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P(CsvFieldTest, QuotesTheFieldAndGuardsWhatASpreadsheetWouldReadAsAFormula)
{
    // The apostrophe goes inside the opening quote, before the value's own leading characters, and
    // quotes in the value are doubled. The value =1+1 is expected as "'=1+1", 他說"好" as "他說""好""",
    // and the empty value as a bare pair of quotes.
    const FieldCase &c = GetParam();
    QString inner = c.value;
    inner.replace(u'"', QStringLiteral("\"\""));
    const QString expected = u'"' + (c.guarded ? QStringLiteral("'") : QString()) + inner + u'"';
    // Compared as std::string so that a failure prints readable UTF-8 text.
    EXPECT_EQ(CsvFile::field(c.value).toStdString(), expected.toStdString());
}

// A leading tab or carriage return is guarded whatever follows it (\tx), while other leads count
// only when a formula character comes after them: two spaces and a line feed alone stay unguarded.
// A formula character behind ordinary text, as in a=1 or after an emoji, is harmless to a
// spreadsheet and must leave the value unchanged.
INSTANTIATE_TEST_SUITE_P(
    CsvFile, CsvFieldTest,
    ::testing::Values(FieldCase{"plain", QStringLiteral("王小明"), false}, FieldCase{"empty", QString(), false},
                      FieldCase{"quoteInside", QStringLiteral("他說\"好\""), false},
                      FieldCase{"equals", QStringLiteral("=1+1"), true}, FieldCase{"plus", QStringLiteral("+886"), true},
                      FieldCase{"minus", QStringLiteral("-2"), true}, FieldCase{"at", QStringLiteral("@SUM(A1)"), true},
                      FieldCase{"tab", QStringLiteral("\tx"), true}, FieldCase{"carriageReturn", QStringLiteral("\rx"), true},
                      FieldCase{"space", QStringLiteral(" =HYPERLINK(\"x\")"), true},
                      FieldCase{"nbsp", QString(QChar(0x00A0)) + QStringLiteral("=1"), true},
                      FieldCase{"ideographicSpace", QString(QChar(0x3000)) + QStringLiteral("=1"), true},
                      FieldCase{"byteOrderMark", QString(QChar(0xFEFF)) + QStringLiteral("=1"), true},
                      FieldCase{"zeroWidthSpace", QString(QChar(0x200B)) + QStringLiteral("@x"), true},
                      FieldCase{"lineFeed", QStringLiteral("\n=1"), true},
                      FieldCase{"nul", QString(QChar(0)) + QStringLiteral("=1"), true},
                      FieldCase{"manyLeads", QStringLiteral(" \n\v ") + QString(QChar(0xFEFF)) + QStringLiteral("+1"), true},
                      FieldCase{"fullWidthEquals", QStringLiteral("＝1+1"), true},
                      FieldCase{"fullWidthPlus", QStringLiteral("＋886"), true},
                      FieldCase{"fullWidthMinus", QStringLiteral("－2"), true},
                      FieldCase{"fullWidthAt", QStringLiteral("＠x"), true},
                      FieldCase{"smallEquals", QString(QChar(0xFE66)) + QStringLiteral("1"), true},
                      FieldCase{"spaceThenFullWidth", QStringLiteral(" ＝1"), true},
                      FieldCase{"onlySpaces", QStringLiteral("  \n"), false},
                      FieldCase{"formulaLater", QStringLiteral("a=1"), false},
                      FieldCase{"emojiFirst", QStringLiteral("😀=1"), false}),
    [](const ::testing::TestParamInfo<FieldCase> &info) { return std::string(info.param.name); });

} // namespace
