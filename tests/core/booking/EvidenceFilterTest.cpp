// What the evidence filter keeps of the model's extraction, message by message.

#include "core/booking/BookingExtracted.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using BookingFlow::Step;

namespace {

// The filter gets a prepared extraction together with the customer's message and the step the
// dialogue is waiting for, and the tests check which values remain. Whether a value stays depends
// on the wording of the message, on the kind of question and on whether that question is the one
// being asked. The fixture holds one question or more of each kind used here and puts them all
// into the settings, so extraction and filter work with the same keys. An empty expected step
// stands for the opening message, when nothing has been asked yet.
BookingField question(const char16_t *name, BookingField::Kind kind, QStringList options = {})
{
    return BookingField{QUuid::createUuid(), QString::fromUtf16(name), QStringLiteral("?"), kind, true, options};
}

class EvidenceFilterTest : public ::testing::Test
{
protected:
    const BookingField people = question(u"人數", BookingField::Kind::Number);
    const BookingField name = question(u"姓名", BookingField::Kind::Text);
    const BookingField phone = question(u"電話", BookingField::Kind::Phone);
    const BookingField service = question(u"項目", BookingField::Kind::Choice, {QStringLiteral("剪髮"), QStringLiteral("染髮")});
    const BookingField when = question(u"日期", BookingField::Kind::Date);
    const BookingField budget = question(u"預算", BookingField::Kind::Amount);
    const BookingField story = question(u"其他需求", BookingField::Kind::LongText);
    const BookingField place = question(u"地點", BookingField::Kind::Text);
    BookingSettings settings;

    // The default questions are replaced by copies of the members above. Their identifiers are
    // random, so copies are needed for the keys used in the tests to match those in the settings.
    EvidenceFilterTest() { settings.fields = {people, name, phone, service, when, budget, story, place}; }

    // Whether the answer for `field` survives the filter.
    bool keeps(const BookingField &field, const char16_t *value, const char16_t *message,
               const std::optional<Step> &expecting)
    {
        // The extraction holds just this one answer, so the result cannot be influenced by other
        // fields. Only the presence of the key is reported, not whether the value was altered.
        BookingExtracted e;
        e.values.insert(field.key(), QString::fromUtf16(value));
        return e.filteredByEvidence(QString::fromUtf16(message), settings, expecting).values.contains(field.key());
    }
};

TEST_F(EvidenceFilterTest, DateAndTime)
{
    // A plain "好" is no evidence even while the date is being asked, but a bare "20" is enough
    // then, as is "七" while the time is asked. Clear wording such as "明天" or "晚上" counts whatever
    // the step. Full-width digits are read like ASCII ones.
    const struct
    {
        const char16_t *message;
        std::optional<Step> expecting;
        bool keepsDate;
        bool keepsTime;
    } cases[] = {
        {u"好", Step::askDate(), false, false},
        {u"20", Step::askDate(), true, false},
        {u"明天", Step::askDate(), true, false},
        {u"明天", std::nullopt, true, false},
        {u"七", Step::askTime(), false, true},
        {u"晚上", Step::askField(people), false, true},
        {u"下午三點", std::nullopt, false, true},
        {u"12/20 7pm", std::nullopt, true, true},
        {u"３號", std::nullopt, true, false},
        {u"好的", Step::askTime(), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.message).toStdString());
        BookingExtracted e;
        // Each row offers the same date and time, whatever its message says. The filter looks for
        // signs that a date or time was mentioned and does not compare the values: "12/20 7pm"
        // keeps 2025-12-21.
        e.date = QStringLiteral("2025-12-21");
        e.time = QStringLiteral("19:00");
        e.wantsCancel = true;
        const BookingExtracted kept = e.filteredByEvidence(QString::fromUtf16(c.message), settings, c.expecting);
        EXPECT_EQ(kept.date.has_value(), c.keepsDate);
        EXPECT_EQ(kept.time.has_value(), c.keepsTime);
        EXPECT_TRUE(kept.wantsCancel) << "the wish to cancel passes unchanged";
    }
}

TEST_F(EvidenceFilterTest, AnswersByKind)
{
    // Numbers must not be borrowed from a time: the 7 in "晚上七點" is no party size, while "我們" lets
    // a 2 stand. A phone number needs its digits in the message, with hyphens ignored; the word
    // "電話" alone is not enough. Long text needs its question named or being asked. Short text is
    // kept inside a longer message, but when it is the whole message it passes only on the opening
    // message or when its question is asked.
    const struct
    {
        const char *name;
        // A reference to the fixture's own question, so the key that is looked up is the one in
        // the settings.
        const BookingField &field;
        const char16_t *value;
        const char16_t *message;
        // The same value can pass or fail on this alone: "素食" is kept while the long-text question
        // is asked and dropped while the party size is.
        std::optional<Step> expecting;
        bool kept;
    } cases[] = {
        {"count from a time", people, u"7", u"明天晚上七點", Step::askDate(), false},
        {"party word", people, u"2", u"我們", Step::askDate(), true},
        {"count", people, u"3", u"3位", Step::askDate(), true},
        {"number expected", people, u"3", u"三", Step::askField(people), true},
        {"number named", people, u"4", u"人數4", Step::askDate(), true},
        {"phone digits", phone, u"0900111222", u"電話0900111222", Step::askDate(), true},
        {"phone promised", phone, u"0900111222", u"電話等等給你", Step::askDate(), false},
        {"phone with hyphens", phone, u"0900111222", u"0900-111-222", std::nullopt, true},
        {"choice named", service, u"染髮", u"我想染髮", Step::askDate(), true},
        {"choice expected", service, u"染髮", u"第二個", Step::askField(service), true},
        {"choice guessed", service, u"染髮", u"好", Step::askDate(), false},
        {"date answer words", when, u"下個月中", u"大概下個月中", Step::askField(people), true},
        {"date answer missing", when, u"下個月", u"好", Step::askField(people), false},
        {"amount", budget, u"五萬", u"五萬以內", Step::askField(people), true},
        {"amount invented", budget, u"五萬", u"可以打折嗎", Step::askField(people), false},
        {"long text named", story, u"素食", u"其他需求是素食", Step::askField(people), true},
        {"long text guessed", story, u"素食", u"素食", Step::askField(people), false},
        {"long text expected", story, u"素食", u"素食", Step::askField(story), true},
        {"name equal to the whole message", name, u"靠窗", u"靠窗", Step::askDate(), false},
        {"name with a cue", name, u"王", u"我是王", Step::askDate(), true},
        {"name with a surname cue", name, u"陳小姐", u"陳小姐", Step::askDate(), true},
        {"text inside a longer message", place, u"台北", u"在台北辦", Step::askDate(), true},
        {"text on the opening message", place, u"台北", u"台北", std::nullopt, true},
        {"text not in the message", place, u"台北", u"在北部", Step::askDate(), false},
        {"text not in the message but expected", place, u"台北市", u"北市", Step::askField(place), true},
        {"one-character text", place, u"北", u"北", std::nullopt, false},
        {"text in other letter case", place, u"Taipei", u"in TAIPEI", Step::askDate(), true},
    };
    for (const auto &c : cases) {
        // Several rows share a message, so the trace uses the row's name to tell which one failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keeps(c.field, c.value, c.message, c.expecting), c.kept);
    }
}

TEST_F(EvidenceFilterTest, KeysOfNoQuestionPassAndFilteringIsReported)
{
    BookingExtracted e;
    // This key belongs to no question in the settings, so the filter has no kind to judge it by
    // and lets it through, although "好" supports nothing.
    e.values.insert(QStringLiteral("SOMEONE-ELSE"), QStringLiteral("x"));
    e.values.insert(people.key(), QStringLiteral("2"));
    const BookingExtracted kept = e.filteredByEvidence(QStringLiteral("好"), settings, Step::askDate());
    EXPECT_EQ(kept.values.value(QStringLiteral("SOMEONE-ELSE")), QStringLiteral("x"));
    EXPECT_FALSE(kept.values.contains(people.key()));
    // The dropped party size makes the result unequal to the input, so a caller can detect
    // filtering by comparing the two.
    EXPECT_NE(kept, e);
    // With nothing to remove, the result equals the input.
    EXPECT_EQ(BookingExtracted::empty().filteredByEvidence(QStringLiteral("好"), settings, std::nullopt),
              BookingExtracted::empty());
}

} // namespace
