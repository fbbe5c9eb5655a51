/*
 * Checks how a quote request presents itself and how the stateless parts of the quote flow treat
 * text. The first tests build unsaved requests with fixed timestamps and read back their status
 * names, labels, texts and reasons. The later ones pass such requests, plain messages and a
 * hand-filled session to QuoteFlow, so no store or model is involved. All the times derive from
 * one constant, which keeps the results independent of the clock.
 */
#include "core/booking/QuoteFlow.h"
#include "core/booking/QuoteRequest.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'790'000'000, Qt::UTC);

// The missing identifier marks the request as not stored yet. Creation and update share t0, so a
// test sets the idle time purely by the instant it passes in.
QuoteRequest requestWith(QList<Booking::Entry> entries)
{
    return QuoteRequest{std::nullopt, QStringLiteral("U1"), std::move(entries), QuoteRequest::Status::Incomplete,
                        QString(),    QStringLiteral("我要詢價"), false, t0, t0};
}

Booking::Entry entry(const char16_t *name, const char16_t *value)
{
    return Booking::Entry{QString::fromUtf16(name), QString::fromUtf16(value)};
}

TEST(QuoteRequest, StatusesAndLabels)
{
    const std::pair<QuoteRequest::Status, std::pair<const char16_t *, const char16_t *>> cases[] = {
        {QuoteRequest::Status::Incomplete, {u"incomplete", u"未完成"}},
        {QuoteRequest::Status::Pending, {u"pending", u"待報價"}},
        {QuoteRequest::Status::Quoted, {u"quoted", u"已報價"}},
        {QuoteRequest::Status::Won, {u"won", u"已成交"}},
        {QuoteRequest::Status::Lost, {u"lost", u"未成交"}},
    };
    // Without this size check, a status added to the enum but not to the table would go untested.
    ASSERT_EQ(enumValues<QuoteRequest::Status>().size(), std::size(cases));
    for (const auto &[status, texts] : cases) {
        EXPECT_EQ(enumToString(status), QString::fromUtf16(texts.first));
        EXPECT_EQ(enumFromString<QuoteRequest::Status>(QString::fromUtf16(texts.first)), status);
        EXPECT_EQ(QuoteRequest::statusLabel(status), QString::fromUtf16(texts.second));
    }
    // Parsing is case-sensitive: the stored form is "pending", and "Pending" yields no value
    // instead of a near match.
    EXPECT_EQ(enumFromString<QuoteRequest::Status>(u"Pending"), std::nullopt);
    EXPECT_EQ(requestWith({}).status, QuoteRequest::Status::Incomplete);
}

TEST(QuoteRequest, SummaryAndContent)
{
    const QuoteRequest request = requestWith({entry(u"人數", u"30"), entry(u"預算", u"10 萬以內")});
    EXPECT_EQ(request.summary(), QStringLiteral("人數：30／預算：10 萬以內"));
    EXPECT_EQ(request.content(), QStringLiteral("人數：30\n預算：10 萬以內"));
    EXPECT_EQ(requestWith({}).summary(), QString());
    EXPECT_EQ(requestWith({}).content(), QString());
}

TEST(QuoteRequest, IncompleteReason)
{
    QuoteRequest request = requestWith({entry(u"人數", u"30")});
    // The boundary is half an hour after the last update: at 1799 seconds the customer still
    // counts as typing, at 1800 as gone.
    EXPECT_EQ(request.incompleteReason(t0.addSecs(1799)), QStringLiteral("填寫中"));
    EXPECT_EQ(request.incompleteReason(t0.addSecs(1800)), QStringLiteral("沒有再回覆"));
    request.cancelledByCustomer = true;
    EXPECT_EQ(request.incompleteReason(t0.addSecs(1)), QStringLiteral("顧客說先不用了"));
    EXPECT_EQ(request.incompleteReason(t0.addDays(30)), QStringLiteral("顧客說先不用了"));
    // The cancel flag is still set here, yet no reason comes back, so the status is decided before
    // the flag.
    request.status = QuoteRequest::Status::Pending;
    EXPECT_EQ(request.incompleteReason(t0.addDays(30)), std::nullopt);
}

TEST(QuoteFlow, RenderFillsAndRemovesPlaceholders)
{
    const QuoteRequest request = requestWith({entry(u"人數", u"30"), entry(u"預算", u"五萬")});
    EXPECT_EQ(QuoteFlow::render(QuoteSettings().completionMessage, request),
              QStringLiteral("已收到您的需求：\n人數：30\n預算：五萬\n專人會盡快回覆報價，謝謝！"));
    // {人數} becomes 30, {地點} has no entry and vanishes, and the outer blanks are trimmed, which
    // leaves "30人，見".
    EXPECT_EQ(QuoteFlow::render(QStringLiteral("  {人數}人，{地點}見 \n"), request), QStringLiteral("30人，見"));
    // The braces hold 26 characters without a matching entry. The text stays whole, where a short
    // unknown placeholder would be removed.
    const QString longBraces = QStringLiteral("{這是一段超過二十個字元的大括號文字不會被當成佔位符號}");
    EXPECT_EQ(QuoteFlow::render(longBraces, request), longBraces);
    EXPECT_EQ(QuoteFlow::render(QStringLiteral("{a\nb}"), request), QStringLiteral("{a\nb}"));
}

TEST(QuoteFlow, LooksLikeQuestion)
{
    // The pairs pin down where a particle counts: 嗎 marks a question even at the start (嗎我想),
    // while 呢 does so at the end (那停車呢) but not at the start (呢喃).
    const std::pair<const char16_t *, bool> cases[] = {
        {u"可以開發票?", true}, {u"可以開發票？", true}, {u"有停車位嗎", true}, {u"嗎我想", true},
        {u"預算五萬", false},    {u"那停車呢", true},    {u"呢喃", false},     {u"在哪裡辦", true},
        {u"有沒有素食", true},   {u"30 位", false},
    };
    for (const auto &[message, expected] : cases) {
        SCOPED_TRACE(QString::fromUtf16(message).toStdString());
        EXPECT_EQ(QuoteFlow::looksLikeQuestion(QString::fromUtf16(message)), expected);
    }
}

TEST(QuoteFlow, EntriesFollowTheQuestionOrder)
{
    const QuoteSettings settings;
    BookingSession session(QStringLiteral("U1"), t0);
    // Values go in for fields 4, 0 and 2, and the result lists 0 and then 4. The empty answer to
    // field 2 and the key that belongs to no field are both left out.
    session.values.insert(settings.fields[4].key(), QStringLiteral("五萬"));
    session.values.insert(settings.fields[0].key(), QStringLiteral("尾牙"));
    session.values.insert(settings.fields[2].key(), QString());
    session.values.insert(QStringLiteral("NOT-A-FIELD"), QStringLiteral("x"));
    EXPECT_EQ(QuoteFlow::entries(session, settings),
              (QList<Booking::Entry>{entry(u"活動類型", u"尾牙"), entry(u"預算", u"五萬")}));
}

} // namespace
