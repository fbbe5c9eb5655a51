/*
 * Fixes the contract of a processing outcome and its record: the string and number of each kind,
 * the string of each route, which messages an outcome sends, what text is stored for it, and when
 * two outcomes are equal. The enum tests go from value to string and back again. The outcome tests
 * build their objects by hand and compare outgoing(), sentText() and lastNote() with expected
 * results, so no processor, store or thread is involved.
 */
#include "core/processor/ProcessedRecord.h"
#include "core/processor/ProcessingOutcome.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Ostrel;
using Kind = ProcessingOutcome::Kind;

namespace {

TEST(ProcessingOutcomeKind, TwentyTwoKindsInDeclarationOrderWithCaseNamesAsValues)
{
    // The position in this list is the expected number of the kind: welcome stands at index 8, the
    // value the next test checks again. A kind inserted in the middle would shift the numbers of
    // those after it.
    const QStringList expected{
        u"faq"_qs,         u"generated"_qs,   u"greeting"_qs,         u"handoff"_qs,          u"forbiddenOffer"_qs,
        u"declined"_qs,    u"noAnswer"_qs,    u"myId"_qs,             u"welcome"_qs,          u"ignored"_qs,
        u"humanMode"_qs,   u"offHours"_qs,    u"error"_qs,            u"paused"_qs,           u"bookingStep"_qs,
        u"bookingConfirmed"_qs, u"bookingCancelled"_qs, u"quoteStep"_qs, u"quoteDone"_qs, u"quoteCancelled"_qs,
        u"ownerAction"_qs, u"content"_qs,
    };
    const auto kinds = enumValues<Kind>();
    // A mismatch has to end the test here, since the loop uses the number of kinds to index
    // expected.
    ASSERT_EQ(kinds.size(), std::size_t(22));
    QSet<size_t> hashes;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(int(kinds[i]), int(i));
        EXPECT_EQ(enumToString(kinds[i]), expected[int(i)]);
        EXPECT_EQ(enumFromString<Kind>(expected[int(i)]), kinds[i]);
        // The set reaches 22 entries only if no two kinds share a hash.
        hashes.insert(qHash(kinds[i]));
    }
    EXPECT_EQ(hashes.size(), 22);
}

TEST(ProcessingOutcomeKind, RawValuesAreCaseSensitive)
{
    EXPECT_EQ(enumFromString<Kind>(u"welcome"), Kind::Welcome);
    EXPECT_EQ(int(*enumFromString<Kind>(u"welcome")), 8);
    // Near misses must fail too: other capitals, or a space after welcome.
    for (const char16_t *text : {u"Welcome", u"NoAnswer", u"FAQ", u"noanswer", u"", u"welcome "})
        EXPECT_FALSE(enumFromString<Kind>(text).has_value()) << QString::fromUtf16(text).toStdString();
}

TEST(ProcessingOutcome, OutgoingMessagesFollowTheFields)
{
    const auto button = QuickReply::make(u"菜單"_qs, u"菜單"_qs);
    const auto card = LineOutgoing::flex(u"本週菜單"_qs, QByteArrayLiteral("{\"type\":\"bubble\"}"));

    struct Case
    {
        const char *name;
        ProcessingOutcome outcome;
        QList<LineOutgoing> sent;
        QString stored;
    };
    // Prepared messages come first; without them the reply text is sent, and an empty text sends
    // nothing even when it has a button. In the stored text a card appears as 〔卡片〕 followed by its
    // alternative text, so the text A and the card become two lines.
    const Case cases[] = {
        {"nothing at all", {.kind = Kind::Ignored, .source = u"x"_qs, .elapsed = 0}, {}, {}},
        {"empty reply text",
         {.kind = Kind::Welcome, .replyText = QString(), .source = u"follow"_qs, .elapsed = 0, .quickReplies = {button}},
         {},
         {}},
        {"reply text with its buttons",
         {.kind = Kind::Welcome, .replyText = u"歡迎"_qs, .source = u"follow"_qs, .elapsed = 0, .quickReplies = {button}},
         {LineOutgoing::text(u"歡迎"_qs, {button})},
         u"歡迎"_qs},
        {"prepared messages win over the reply text, whose buttons are not added",
         {.kind = Kind::Content,
          .replyText = u"菜單"_qs,
          .source = u"deck:ab12cd34"_qs,
          .elapsed = 0,
          .quickReplies = {button},
          .messages = {LineOutgoing::text(u"A"_qs), card}},
         {LineOutgoing::text(u"A"_qs), card},
         u"A\n〔卡片〕本週菜單"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.outcome.outgoing(), c.sent);
        EXPECT_EQ(c.outcome.sentText(), c.stored);
    }
}

TEST(ProcessingOutcome, ComparesEveryFieldIncludingTheOrderOfNotes)
{
    const ProcessingOutcome a{.kind = Kind::NoAnswer, .source = u"noAnswer"_qs, .elapsed = 0.5,
                              .notes = {u"甲"_qs, u"乙"_qs}};
    ProcessingOutcome b = a;
    EXPECT_EQ(a, b);
    b.notes = {u"乙"_qs, u"甲"_qs};
    EXPECT_NE(a, b);

    // Changes a fresh copy of a, so a difference can come only from the field just set. Filling an
    // unset field counts as well: a reply text that is present but empty, or a booking id of 0,
    // differs from having none.
    const auto changed = [&](auto mutate) {
        ProcessingOutcome copy = a;
        mutate(copy);
        return copy != a;
    };
    EXPECT_TRUE(changed([](ProcessingOutcome &o) { o.kind = Kind::Faq; }));
    EXPECT_TRUE(changed([](ProcessingOutcome &o) { o.replyText = QString(); }));
    EXPECT_TRUE(changed([](ProcessingOutcome &o) { o.intent = u"faq"_qs; }));
    EXPECT_TRUE(changed([](ProcessingOutcome &o) { o.elapsed = 0.6; }));
    EXPECT_TRUE(changed([](ProcessingOutcome &o) { o.bookingId = 0; }));
    EXPECT_TRUE(changed([](ProcessingOutcome &o) { o.quoteId = 0; }));
    EXPECT_TRUE(changed([](ProcessingOutcome &o) { o.messages = {LineOutgoing::text(u"x"_qs)}; }));
    EXPECT_TRUE(changed([](ProcessingOutcome &o) { o.quickReplies = {QuickReply::make(u"a"_qs, u"a"_qs)}; }));
}

TEST(ProcessingOutcome, LastNoteIsTheReason)
{
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((ProcessingOutcome{.kind = Kind::Handoff, .source = u"handoff"_qs, .elapsed = 0}).lastNote(), QString());
    EXPECT_EQ((ProcessingOutcome{.kind = Kind::Handoff, .source = u"handoff"_qs, .elapsed = 0,
                                 .notes = {u"一"_qs, u"圖文選單：找真人"_qs}})
                  .lastNote(),
              u"圖文選單：找真人"_qs);
}

TEST(ProcessedRecord, RoutesHaveTheirStringValues)
{
    const std::pair<DeliveryRoute, QString> routes[] = {
        {DeliveryRoute::Reply, u"reply"_qs}, {DeliveryRoute::Push, u"push"_qs}, {DeliveryRoute::Failed, u"failed"_qs},
        {DeliveryRoute::Other, u"other"_qs}, {DeliveryRoute::None, u"none"_qs},
    };
    for (const auto &[route, text] : routes) {
        ProcessedRecord record{.userId = u"U1"_qs, .deliveredVia = route};
        EXPECT_EQ(record.deliveredViaText(), text);
        EXPECT_EQ(enumFromString<DeliveryRoute>(text), route);
    }
    // Fails when a route is added to the enum but not to the list above.
    EXPECT_EQ(enumValues<DeliveryRoute>().size(), std::size_t(5));
}

} // namespace
