/*
 * Checks the guard that compares the numbers and web addresses in an answer with a list of allowed
 * texts. A table of cases runs through check, comparing both the outcome and the exact reason, and
 * a separate test covers the extraction of numbers and addresses on its own. The reasons quote the
 * normalised form of what was found, so the expected texts depend on the extraction rules as well.
 */
#include "core/ai/HallucinationGuard.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using HallucinationGuard::Verdict;

namespace {

// An empty allowed list passes only if the answer holds nothing that gets tested.
struct GuardCase
{
    const char *name;
    QString answer;
    QStringList allowed;
    Verdict verdict;
};

class HallucinationGuardTest : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P(HallucinationGuardTest, Verdict)
{
    const auto verdict = HallucinationGuard::check(GetParam().answer, GetParam().allowed);
    EXPECT_EQ(verdict.passed(), GetParam().verdict.passed());
    EXPECT_EQ(verdict.reason().toStdString(), GetParam().verdict.reason().toStdString());
}

// Expects the number as the guard quotes it, after normalising, so pass 1200 and not 1,200.
Verdict numberFails(const char16_t *n)
{
    return Verdict::fail(QStringLiteral("回覆中的數字「") + QString::fromUtf16(n) + QStringLiteral("」不在參考資料中"));
}

// Expects the address in lower case: /Page in an answer is quoted as /page.
Verdict urlFails(const char16_t *u)
{
    return Verdict::fail(QStringLiteral("回覆中的網址「") + QString::fromUtf16(u) + QStringLiteral("」不在參考資料中"));
}

// Matching goes by digits: 10:00-21:00 becomes 10002100, which 10, 00, 21 and 00 of the allowed
// text form together. A match must start and end at whole numbers, so 100 is not found in 10:00,
// where it would stop in the middle of 00. One digit alone is not tested. With several failures
// the first number is reported, and a number comes before an address, even one that stands earlier
// in the answer.
INSTANTIATE_TEST_SUITE_P(
    Guard, HallucinationGuardTest,
    ::testing::Values(
        GuardCase{"nothingToTest", QStringLiteral("歡迎光臨，請問需要什麼服務？"), {}, Verdict::pass()},
        GuardCase{"timeRangeThroughDigits", QStringLiteral("營業時間 10:00-21:00"), {QStringLiteral("10:00 至 21:00")}, Verdict::pass()},
        GuardCase{"thousandsSeparator", QStringLiteral("NT$1,200"), {QStringLiteral("1200元")}, Verdict::pass()},
        GuardCase{"fullWidthDigits", QStringLiteral("１２００元"), {QStringLiteral("1200元")}, Verdict::pass()},
        GuardCase{"fullWidthAllowed", QStringLiteral("1200元"), {QStringLiteral("１，２００元")}, Verdict::pass()},
        GuardCase{"singleDigitNeverTested", QStringLiteral("第3排"), {}, Verdict::pass()},
        GuardCase{"swappedDigits", QStringLiteral("58元"), {QStringLiteral("85元")}, numberFails(u"58")},
        GuardCase{"timeAgainstChineseTime", QStringLiteral("10:00 開門"), {QStringLiteral("早上10點00分開門")}, Verdict::pass()},
        GuardCase{"timeAgainstPlainDigits", QStringLiteral("10:00 開門"), {QStringLiteral("1000")}, Verdict::pass()},
        // Digits of several whole numbers may join, but only whole numbers on one line.
        GuardCase{"partOfATime", QStringLiteral("每份 100 元"), {QStringLiteral("營業 10:00 開始")}, numberFails(u"100")},
        GuardCase{"partOfALargerNumber", QStringLiteral("每份 100 元"), {QStringLiteral("每份 1000 元")}, numberFails(u"100")},
        GuardCase{"acrossLines", QStringLiteral("代碼 1234"), {QStringLiteral("樓層 12"), QStringLiteral("房號 34")}, numberFails(u"1234")},
        GuardCase{"acrossAllowedTextsLines", QStringLiteral("代碼 1234"), {QStringLiteral("樓層 12\n房號 34")}, numberFails(u"1234")},
        GuardCase{"wholeNumberInsidePhone", QStringLiteral("分機 5678"), {QStringLiteral("電話 02-1234-5678")}, Verdict::pass()},
        // Chinese numerals next to a number are words, not digits: 一 in 週一 neither joins nor borders the hours.
        GuardCase{"hoursAfterAWeekday", QStringLiteral("10:00-20:00"), {QStringLiteral("營業時間：週一10:00-20:00")}, Verdict::pass()},
        GuardCase{"hoursAfterAWeekdayRange", QStringLiteral("營業時間 10:00-21:00"), {QStringLiteral("週一至週五10:00-21:00")}, Verdict::pass()},
        GuardCase{"priceAfterAChineseNumeral", QStringLiteral("1200"), {QStringLiteral("雙人套餐一1200元")}, Verdict::pass()},
        GuardCase{"priceBeforeAChineseNumeral", QStringLiteral("每份 500 元"), {QStringLiteral("500五人份")}, Verdict::pass()},
        GuardCase{"chineseNumeralsAreNoDigits", QStringLiteral("共 15 位"), {QStringLiteral("一五人座")}, numberFails(u"15")},
        GuardCase{"wholePhone", QStringLiteral("電話 02-1234-5678"), {QStringLiteral("02-1234-5678")}, Verdict::pass()},
        GuardCase{"urlCaseAndTrailingStop", QStringLiteral("請看 HTTPS://Shop.Example.com/Menu."), {QStringLiteral("官網 https://shop.example.com/menu")}, Verdict::pass()},
        GuardCase{"urlMissing", QStringLiteral("請看 www.fake.example/Page"), {QStringLiteral("官網 https://shop.example.com")}, urlFails(u"www.fake.example/page")},
        GuardCase{"numbersBeforeAddresses", QStringLiteral("請看 https://x.example 共 99 元"), {QStringLiteral("無")}, numberFails(u"99")},
        GuardCase{"firstFailingNumberWins", QStringLiteral("A 11 B 22"), {QStringLiteral("22")}, numberFails(u"11")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HallucinationGuardParts, NumbersAndUrls)
{
    // A range stays one entry, full-width digits and colons become ASCII, and commas between
    // digits vanish whatever the grouping, so 1,2,3 gives 123. The single 3 is listed here, which
    // means that check, not the extraction, leaves lone digits untested.
    EXPECT_EQ(HallucinationGuard::numbers(QStringLiteral("營業時間 10:00-21:00，第3排，NT$1,200 與 １２：３０，再 1,2,3")),
              (QStringList{QStringLiteral("10:00-21:00"), QStringLiteral("3"), QStringLiteral("1200"), QStringLiteral("12:30"), QStringLiteral("123")}));
    // Repeated numbers are kept, in the order in which they occur.
    EXPECT_EQ(HallucinationGuard::numbers(QStringLiteral("5 5")), (QStringList{QStringLiteral("5"), QStringLiteral("5")}));
    EXPECT_EQ(HallucinationGuard::urls(QStringLiteral("到 WWW.Example.com/A 或 http://b.example/x?y=1 看")),
              (QStringList{QStringLiteral("www.example.com/a"), QStringLiteral("http://b.example/x?y=1")}));
}

} // namespace
