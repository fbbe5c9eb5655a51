/*
 * Checks a booking form field as a value type: the identifiers derived from its UUID, the names
 * and labels of its kinds, its JSON form and its equality. Apart from the test of the kinds, each
 * test starts from a fresh copy of one sample field and compares it with literals or with altered
 * copies, so no state is shared between them. Strict decoding is handed to a common checker, which
 * gets a valid object and a predicate that says whether decoding succeeded.
 */
#include "core/booking/BookingField.h"

#include "core/settings/StrictDecodingChecks.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

BookingField sampleField()
{
    return BookingField{QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000abcd")),
                        QStringLiteral("服務項目"),
                        QStringLiteral("請問要預約哪個項目呢？"),
                        BookingField::Kind::Choice,
                        true,
                        {QStringLiteral("剪髮"), QStringLiteral("染髮")}};
}

TEST(BookingField, KeyAndSchemaNameDeriveFromTheIdentifier)
{
    const BookingField field = sampleField();
    EXPECT_EQ(field.key(), QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD"));
    EXPECT_EQ(field.schemaName(), QStringLiteral("f_a1b2c3d4"));
    EXPECT_EQ(field.toJson().value(u"id").toString(), field.key());

    // Random identifiers show that the shape does not depend on the sample: f_ plus the first
    // eight hex digits in lower case, while key() has the UUID in upper case.
    const QRegularExpression schemaShape(QStringLiteral("^f_[0-9a-f]{8}$"));
    for (int i = 0; i < 20; ++i) {
        BookingField fresh = field;
        fresh.id = QUuid::createUuid();
        EXPECT_TRUE(schemaShape.match(fresh.schemaName()).hasMatch()) << qPrintable(fresh.schemaName());
        EXPECT_EQ(fresh.schemaName().mid(2), fresh.key().left(8).toLower());
    }
}

TEST(BookingField, KindsInOrderWithStringsAndLabels)
{
    using Kind = BookingField::Kind;
    const struct
    {
        Kind kind;
        const char16_t *string;
        const char16_t *label;
    } expected[] = {
        {Kind::Text, u"text", u"文字"},           {Kind::Number, u"number", u"數字"},
        {Kind::Phone, u"phone", u"電話"},         {Kind::Choice, u"choice", u"單選"},
        {Kind::Date, u"date", u"日期或期間"},     {Kind::Amount, u"amount", u"金額或預算"},
        {Kind::LongText, u"longText", u"長文字"},
    };
    const auto all = enumValues<Kind>();
    // The size is asserted first because the loop indexes expected with positions taken from all;
    // a longer enum would read past the end of the table.
    ASSERT_EQ(all.size(), std::size(expected));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], expected[i].kind);
        EXPECT_EQ(enumToString(all[i]), QString::fromUtf16(expected[i].string));
        EXPECT_EQ(enumFromString<Kind>(QString::fromUtf16(expected[i].string)), expected[i].kind);
        EXPECT_EQ(BookingField::kindLabel(all[i]), QString::fromUtf16(expected[i].label));
    }
    // Names match exactly, so a capital letter or an underscore gives nullopt rather than the
    // nearest kind.
    EXPECT_EQ(enumFromString<Kind>(u"Text"), std::nullopt);
    EXPECT_EQ(enumFromString<Kind>(u"long_text"), std::nullopt);
}

TEST(BookingField, JsonRoundTripAndStrictDecoding)
{
    const BookingField field = sampleField();
    const QJsonObject json = field.toJson();
    EXPECT_EQ(json.keys().size(), 6);
    EXPECT_EQ(BookingField::fromJson(json), field);

    StrictDecodingChecks::expectStrictEverywhere(json, [](const QJsonObject &o) { return BookingField::fromJson(o).has_value(); });

    QJsonObject badKind = json;
    // Both replacements are still strings, so the rejection has to come from their content: an
    // unknown kind here, text that is no UUID below.
    badKind.insert(QStringLiteral("kind"), QStringLiteral("email"));
    EXPECT_FALSE(BookingField::fromJson(badKind));
    QJsonObject badId = json;
    badId.insert(QStringLiteral("id"), QStringLiteral("人數"));
    EXPECT_FALSE(BookingField::fromJson(badId));
}

TEST(BookingField, EqualityCoversEveryField)
{
    const BookingField base = sampleField();
    // One copy for each member, altered in one place. A new member needs another copy here, or an
    // operator== that ignores it would go unnoticed.
    std::vector<BookingField> changed(6, base);
    changed[0].id = QUuid::createUuid();
    changed[1].name = QStringLiteral("姓名");
    changed[2].question = QString();
    changed[3].kind = BookingField::Kind::Text;
    changed[4].required = false;
    changed[5].options.removeLast();
    EXPECT_EQ(base, sampleField());
    for (const auto &other : changed)
        EXPECT_NE(base, other);
}

} // namespace
