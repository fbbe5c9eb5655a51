#include "core/util/Ids.h"
#include "core/util/Instant.h"
#include "core/util/Json.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(JsonStrict, RequiredOptionalAndMistyped)
{
    const auto object = Json::parseObject(R"({"a":true,"n":3,"f":1.5,"s":"x","o":null,"l":["p","q"]})");
    ASSERT_TRUE(object);
    Json::Strict r(*object);
    EXPECT_TRUE(r.boolean(u"a"));
    EXPECT_EQ(r.integer(u"n"), 3);
    EXPECT_DOUBLE_EQ(r.number(u"f"), 1.5);
    EXPECT_EQ(r.string(u"s"), QStringLiteral("x"));
    EXPECT_EQ(r.optString(u"o"), std::nullopt);
    EXPECT_EQ(r.optString(u"missing"), std::nullopt);
    EXPECT_EQ(r.strings(u"l"), (QStringList{QStringLiteral("p"), QStringLiteral("q")}));
    EXPECT_TRUE(r.ok());

    Json::Strict fractional(*object);
    fractional.integer(u"f");
    EXPECT_FALSE(fractional.ok()) << "a fraction is not a whole number";

    Json::Strict nullRequired(*object);
    nullRequired.string(u"o");
    EXPECT_FALSE(nullRequired.ok());

    Json::Strict mistypedOptional(*object);
    mistypedOptional.optString(u"n");
    EXPECT_FALSE(mistypedOptional.ok());

    Json::Strict notObject(QJsonValue(QJsonArray{}));
    EXPECT_FALSE(notObject.ok());
}

TEST(JsonSerialization, SortedKeysAndSlashes)
{
    QJsonObject object{{QStringLiteral("b"), QStringLiteral("http://x/y")}, {QStringLiteral("a"), 1}};
    const QByteArray pretty = Json::pretty(object);
    EXPECT_LT(pretty.indexOf("\"a\""), pretty.indexOf("\"b\""));
    EXPECT_TRUE(pretty.contains("http://x/y"));
    const QByteArray escaped = Json::prettyEscapingSlashes(QJsonArray{object});
    EXPECT_TRUE(escaped.contains(R"(http:\/\/x\/y)"));
    EXPECT_EQ(Json::parseArray(escaped)->at(0).toObject(), object);
}

TEST(Instants, ReferenceDateRoundTrip)
{
    const QDateTime reference = Instant::fromReferenceSeconds(0);
    EXPECT_EQ(reference.toString(Qt::ISODate), QStringLiteral("2001-01-01T00:00:00Z"));
    const QDateTime t = Instant::fromReferenceSeconds(789012345.678);
    EXPECT_DOUBLE_EQ(Instant::toReferenceSeconds(t), 789012345.678);
}

TEST(Ids, Forms)
{
    const QString full = Ids::uuidText();
    EXPECT_EQ(full.size(), 36);
    EXPECT_EQ(full, full.toUpper());
    EXPECT_TRUE(Ids::isUuidText(full));
    const QString shortId = Ids::shortId();
    EXPECT_EQ(shortId.size(), 8);
    EXPECT_EQ(shortId, shortId.toLower());
    EXPECT_NE(Ids::uuidText(), full);
}

} // namespace
