/*
 * Pins the behaviour of AppSettings through its public interface: JSON encoding and strict
 * decoding, equality, the choice of quick-reply buttons and the parsing of user IDs. Each test
 * builds its own settings from the defaults and changes only what it needs, so the tests share
 * nothing but two constant strings and can run in any order. Several checks lean on default
 * values, such as the four quick-reply items or the 30-day retention, so changing a default can
 * fail tests here even when the logic is intact.
 */
#include "core/settings/AppSettings.h"

#include "core/util/Instant.h"

#include "core/settings/StrictDecodingChecks.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace Ostrel;

namespace {

// Exactly 32 lower-case hexadecimal digits. The ID cases below cut this string at fixed positions,
// so its length and its case both matter.
const QString kHex = QStringLiteral("4af4980629d1d1a3bd44e1e7a9b1c5d2");
// Must stay below kHex: namespace-scope objects in one file are initialised in order of
// definition, and this one reads the other.
const QString kId = u'U' + kHex;

TEST(AppSettings, EncodesFourteenKeysAndRoundTrips)
{
    const AppSettings defaults;
    const QJsonObject json = defaults.toJson();
    QStringList keys = json.keys();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. A new setting has
    // to be inserted at its sorted place, not appended.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("alerts"), QStringLiteral("autoReplyEnabled"),
                                 QStringLiteral("booking"), QStringLiteral("broadcast"),
                                 QStringLiteral("conversationRetentionDays"), QStringLiteral("digest"),
                                 QStringLiteral("forward"), QStringLiteral("handoffNotifyUserIds"),
                                 QStringLiteral("manualChecklist"), QStringLiteral("media"), QStringLiteral("quickReplies"),
                                 QStringLiteral("quote"), QStringLiteral("rules"), QStringLiteral("shop")}));
    // fromJson() returns an optional, so this comparison also fails when decoding is refused.
    EXPECT_EQ(AppSettings::fromJson(json), defaults);
    EXPECT_EQ(json.value(u"conversationRetentionDays").toInt(), 30);
    EXPECT_TRUE(json.value(u"autoReplyEnabled").toBool());
    // toObject() and toString() also give empty results for a missing key. The key list above is
    // what proves that these two entries are written even when empty.
    EXPECT_EQ(json.value(u"manualChecklist").toObject(), QJsonObject());
    EXPECT_EQ(json.value(u"handoffNotifyUserIds").toString(), QString());

    AppSettings changed = defaults;
    changed.manualChecklist = {{QStringLiteral("oaResponse"), true}, {QStringLiteral("greeting"), false}};
    // The quarter second is exact in binary, so the round trip can be compared with plain equality
    // while still showing that fractions survive.
    changed.media.checkedAt = Instant::fromReferenceSeconds(800000000.25);
    changed.handoffNotifyUserIds = kId;
    EXPECT_NE(changed, defaults);
    EXPECT_EQ(AppSettings::fromJson(changed.toJson()), changed);
}

TEST(AppSettings, EqualityFollowsEveryFieldAndTheChecklistAsAMap)
{
    const AppSettings base;
    // One change for each of the fourteen encoded members. Every value must differ from the
    // default, otherwise the case would compare two equal objects. The last entry shows that a
    // checklist item stored as false is not the same as an absent one, and the single space that
    // even text without any ID counts as a difference.
    const std::function<void(AppSettings &)> changes[] = {
        [](AppSettings &s) { s.shop.name = QStringLiteral("店"); },
        [](AppSettings &s) { s.rules.tone.clear(); },
        [](AppSettings &s) { s.quickReplies.items.removeLast(); },
        [](AppSettings &s) { s.booking.enabled = true; },
        [](AppSettings &s) { s.digest.hour = 8; },
        [](AppSettings &s) { s.alerts.quota = false; },
        [](AppSettings &s) { s.forward.ignoreContains = true; },
        [](AppSettings &s) { s.media.storeId = QStringLiteral("x"); },
        [](AppSettings &s) { s.broadcast.reserveMinimum = 0; },
        [](AppSettings &s) { s.quote.enabled = true; },
        [](AppSettings &s) { s.handoffNotifyUserIds = QStringLiteral(" "); },
        [](AppSettings &s) { s.conversationRetentionDays = 7; },
        [](AppSettings &s) { s.autoReplyEnabled = false; },
        [](AppSettings &s) { s.manualChecklist.insert(QStringLiteral("oaResponse"), false); },
    };
    for (const auto &change : changes) {
        // A fresh copy each time keeps the changes apart. If they piled up, one field that is
        // compared would hide a later one that is not.
        AppSettings changed = base;
        change(changed);
        EXPECT_NE(changed, base);
    }
    AppSettings a = base;
    AppSettings b = base;
    // The same two entries go in as x, y and then as y, x; insertion order must not affect
    // equality.
    a.manualChecklist.insert(QStringLiteral("x"), true);
    a.manualChecklist.insert(QStringLiteral("y"), false);
    b.manualChecklist.insert(QStringLiteral("y"), false);
    b.manualChecklist.insert(QStringLiteral("x"), true);
    EXPECT_EQ(a, b);
}

TEST(AppSettings, DecodesStrictlyAtEveryDepth)
{
    // The walk can only test what toJson() writes, so values are put into the checklist, the
    // optional fields and the time slots before encoding.
    AppSettings settings;
    settings.manualChecklist.insert(QStringLiteral("oaResponse"), true);
    settings.media.checkedAt = Instant::fromReferenceSeconds(1000);
    settings.quickReplies.items[0].postbackData = QStringLiteral("vk:x");
    settings.booking.timeSlots = {QStringLiteral("12:00")};
    const int checked = StrictDecodingChecks::expectStrictEverywhere(
        settings.toJson(), [](const QJsonObject &o) { return AppSettings::fromJson(o).has_value(); },
        {QStringLiteral("booking.remindDayBeforeHour"), QStringLiteral("media.checkedAt"),
         QStringLiteral("quickReplies.items[].postbackData")},
        {QStringLiteral("manualChecklist")});
    // Guards against a walk that passes because it visited almost nothing.
    EXPECT_GT(checked, 150) << "the walk reaches every nested record and list element";

    // The checklist's contents are free-form, but its key is still required: decoding fails
    // without it instead of assuming an empty map.
    QJsonObject withoutChecklist = AppSettings().toJson();
    withoutChecklist.remove(QStringLiteral("manualChecklist"));
    EXPECT_FALSE(AppSettings::fromJson(withoutChecklist));
}

TEST(AppSettings, QuickRepliesForKindAndMode)
{
    using Mode = QuickReplySettings::Mode;
    AppSettings settings;
    // Gives one stored button a postback, so that the check further down can show it is dropped
    // from the returned copy.
    settings.quickReplies.items[0].postbackData = QStringLiteral("vk:hours");
    const QStringList greetingKinds{QStringLiteral("greeting"), QStringLiteral("noAnswer"), QStringLiteral("welcome"),
                                    QStringLiteral("declined")};
    // "Welcome" and "NOANSWER" differ from greeting kinds only in case, which shows that kinds are
    // matched case-sensitively. The null string stands for a reply without a kind.
    const QStringList otherKinds{QStringLiteral("faq"), QStringLiteral("Welcome"), QStringLiteral("NOANSWER"),
                                 QStringLiteral("handoff"), QString()};

    settings.quickReplies.mode = Mode::GreetingAndNoAnswer;
    for (const QString &kind : greetingKinds)
        EXPECT_EQ(settings.quickRepliesFor(kind).size(), 4) << qPrintable(kind);
    for (const QString &kind : otherKinds)
        EXPECT_TRUE(settings.quickRepliesFor(kind).isEmpty()) << qPrintable(kind);

    settings.quickReplies.mode = Mode::Off;
    for (const QString &kind : greetingKinds + otherKinds)
        EXPECT_TRUE(settings.quickRepliesFor(kind).isEmpty()) << qPrintable(kind);

    settings.quickReplies.mode = Mode::Always;
    for (const QString &kind : greetingKinds + otherKinds)
        EXPECT_EQ(settings.quickRepliesFor(kind).size(), 4) << qPrintable(kind);

    const QList<QuickReply> buttons = settings.quickRepliesFor(QStringLiteral("faq"));
    for (int i = 0; i < 4; ++i) {
        // IDs and order carry over, so a returned button can be traced back to its stored item.
        EXPECT_EQ(buttons[i].id, settings.quickReplies.items[i].id);
        EXPECT_EQ(buttons[i].postbackData, std::nullopt) << "every returned button is a message button";
    }
    EXPECT_EQ(buttons[0].label, QStringLiteral("營業時間"));
    EXPECT_EQ(buttons[3].text, QStringLiteral("專人")) << "the placeholder is filled in";
}

TEST(AppSettings, QuickRepliesFillThePlaceholderInLabelAndText)
{
    AppSettings settings;
    settings.quickReplies.mode = QuickReplySettings::Mode::Always;
    settings.quickReplies.items = {
        QuickReply::make(QStringLiteral("找{關鍵字}"), QStringLiteral("{關鍵字}"), QStringLiteral("vk:h"))};

    // With no keywords at all the placeholder falls back to 專人, so the label 找{關鍵字} becomes 找專人.
    settings.rules.handoffKeywords = {};
    auto buttons = settings.quickRepliesFor(QStringLiteral("faq"));
    // Has to be an ASSERT, because the next lines index the list and must not run if it is empty.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0].label, QStringLiteral("找專人"));
    EXPECT_EQ(buttons[0].text, QStringLiteral("專人"));

    // A blank keyword is skipped rather than filled in, so the second entry is used and the label
    // becomes 找店長.
    settings.rules.handoffKeywords = {QStringLiteral(" "), QStringLiteral("店長")};
    buttons = settings.quickRepliesFor(QStringLiteral("faq"));
    EXPECT_EQ(buttons[0].label, QStringLiteral("找店長"));
    EXPECT_EQ(buttons[0].text, QStringLiteral("店長"));
    EXPECT_EQ(settings.quickReplies.items[0].label, QStringLiteral("找{關鍵字}")) << "the stored button is unchanged";
}

TEST(AppSettings, ParseAndCheckUserIds)
{
    const QString upperHex = kHex.toUpper();
    QString fullWidthId = QStringLiteral("Ｕ");
    // Shifts each character by its offset from '0' or 'A' into the full-width block: '4' becomes
    // '４' and 'F', five after 'A', becomes 'Ｆ'. The input must be upper case for the letter offset
    // to hold.
    for (const QChar c : upperHex)
        fullWidthId += c.isDigit() ? QChar(u'０' + (c.unicode() - u'0')) : QChar(u'Ａ' + (c.unicode() - u'A'));
    const QString otherId = QStringLiteral("U0123456789abcdef0123456789abcdef");

    // Each rejected ID is meant to break one rule only. The non-hex case, for example, keeps 31
    // digits and adds 'g', so its length is still right and only the last character can be the
    // reason.
    const struct
    {
        const char *name;
        QString text;
        // Normalised IDs in order of first appearance, without repeats: kId, otherId, kId,
        // otherId, kId gives just two entries.
        QStringList valid;
        // Rejected words as typed, repeats included, while blank pieces are left out: "abc, ,abc"
        // gives "abc" twice.
        QStringList invalid;
    } cases[] = {
        {"empty", QString(), {}, {}},
        {"one ID, a full-width comma, the same again and a line feed", kId + u'，' + kId + u'\n', {kId}, {}},
        {"all five separators", kId + u',' + otherId + u';' + kId + u' ' + otherId + u'\n' + kId, {kId, otherId}, {}},
        {"carriage return before line feed is trimmed", kId + QStringLiteral("\r\n") + otherId, {kId, otherId}, {}},
        {"lower-case u is not valid", u'u' + kHex, {}, {u'u' + kHex}},
        {"the same invalid word twice, blank piece not listed", QStringLiteral("abc, ,abc"), {},
         {QStringLiteral("abc"), QStringLiteral("abc")}},
        // What a Chinese keyboard types between two entries separates them too.
        {"a tab", kId + u'\t' + otherId, {kId, otherId}, {}},
        {"an ideographic comma", kId + QStringLiteral("、") + otherId, {kId, otherId}, {}},
        {"a full-width semicolon", kId + QStringLiteral("；") + otherId, {kId, otherId}, {}},
        {"an ideographic space", kId + QStringLiteral("\u3000") + otherId, {kId, otherId}, {}},
        {"every Chinese separator at once", kId + QStringLiteral("、\u3000；\t") + otherId + QStringLiteral("，"),
         {kId, otherId}, {}},
        {"too short", QStringLiteral("U1234"), {}, {QStringLiteral("U1234")}},
        {"too long", kId + u'0', {}, {kId + u'0'}},
        {"non-hex letter", u'U' + kHex.left(31) + u'g', {}, {u'U' + kHex.left(31) + u'g'}},
        // Upper-case hexadecimal digits and full-width forms are what users paste
        // from other tools; LINE accepts only "U" and lower-case digits.
        {"upper-case digits are stored in lower case", u'U' + upperHex, {kId}, {}},
        {"full-width forms are folded", fullWidthId, {kId}, {}},
        {"one ID typed three ways is one owner", u'U' + upperHex + u',' + fullWidthId + u' ' + kId, {kId}, {}},
        // Only the first character may be "U": a run of "U"s is not a user ID.
        {"U only at the start", QStringLiteral("U") + QString(32, u'U'), {}, {QStringLiteral("U") + QString(32, u'U')}},
        {"U in the middle", u'U' + kHex.left(16) + u'U' + kHex.mid(17), {}, {u'U' + kHex.left(16) + u'U' + kHex.mid(17)}},
        {"valid and invalid mixed", QStringLiteral("hello ") + kId + QStringLiteral(" ；x"), {kId},
         {QStringLiteral("hello"), QStringLiteral("x")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppSettings::parseUserIds(c.text), c.valid);
        EXPECT_EQ(AppSettings::invalidUserIds(c.text), c.invalid);
        // The field holds the raw text, and notifyUserIdList() must read it exactly as
        // parseUserIds() does.
        AppSettings settings;
        settings.handoffNotifyUserIds = c.text;
        EXPECT_EQ(settings.notifyUserIdList(), c.valid);
    }
    // The same texts again, each twice and in the other order: a text asked for
    // again gets its own answer, never the one of the text before.
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) {
        SCOPED_TRACE(c->name);
        EXPECT_EQ(AppSettings::parseUserIds(c->text), c->valid);
        // Asks again with no other text in between, whereas the call above usually follows a
        // different text. The answer has to be right in both situations.
        EXPECT_EQ(AppSettings::parseUserIds(c->text), c->valid);
    }
}

} // namespace
