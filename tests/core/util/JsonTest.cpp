/*
 * Holds the JSON reader, the JSON writer, the conversion of instants and the identifiers to their
 * contracts. The strict reader hands back values one by one but reports trouble through ok(),
 * which speaks for the reader as a whole. For that reason the tests give each expected failure a
 * fresh reader over the same parsed object. Instants travel as seconds from the start of 2001 in
 * UTC, and the range cases check both the reader that refuses them and the conversion underneath.
 */
#include "core/util/Ids.h"
#include "core/util/Instant.h"
#include "core/util/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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
    // For an optional string, null and a missing key both read as absent and leave the reader in
    // order. The same null fails the required read further down.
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
    // Optional covers absence only: a value that is there with the wrong type, here the number 3,
    // still fails.
    mistypedOptional.optString(u"n");
    EXPECT_FALSE(mistypedOptional.ok());

    // A root that is not an object fails the reader before any key is asked for.
    Json::Strict notObject(QJsonValue(QJsonArray{}));
    EXPECT_FALSE(notObject.ok());
}

TEST(JsonSerialization, SortedKeysAndSlashes)
{
    // Given with b ahead of a, so the order checked below does not simply repeat the order of
    // insertion.
    QJsonObject object{{QStringLiteral("b"), QStringLiteral("http://x/y")}, {QStringLiteral("a"), 1}};
    const QByteArray pretty = Json::pretty(object);
    EXPECT_LT(pretty.indexOf("\"a\""), pretty.indexOf("\"b\""));
    EXPECT_TRUE(pretty.contains("http://x/y"));
    const QByteArray escaped = Json::prettyEscapingSlashes(QJsonArray{object});
    // JSON allows \/ as another spelling of /, so the escaped text parses back to an equal object,
    // as the next check shows.
    EXPECT_TRUE(escaped.contains(R"(http:\/\/x\/y)"));
    EXPECT_EQ(Json::parseArray(escaped)->at(0).toObject(), object);
}

TEST(Instants, ReferenceDateRoundTrip)
{
    const QDateTime reference = Instant::fromReferenceSeconds(0);
    EXPECT_EQ(reference.toString(Qt::ISODate), QStringLiteral("2001-01-01T00:00:00Z"));
    const QDateTime t = Instant::fromReferenceSeconds(789012345.678);
    // A double near 789 million has steps of about a tenth of a microsecond, so the milliseconds
    // survive the way there and back.
    EXPECT_DOUBLE_EQ(Instant::toReferenceSeconds(t), 789012345.678);
}

// Instants far outside any date once overflowed the conversion to
// milliseconds (undefined behaviour) or gave a broken date; the strict reader
// refuses them, so a settings file holding one takes the default instead.
TEST(Instants, OnlyReadableInstantsAreRead)
{
    struct Case
    {
        const char *json;
        std::optional<QString> read; // ISO text of what is read; absent: refused
    };
    // The readable range runs from the first millisecond of year 1 to the last of year 9999, and
    // the neighbours one millisecond outside are refused. 9223371500000000 seconds still fit a
    // signed 64-bit count as milliseconds (9223371500000000000), but adding the 978307200000 ms
    // between 1970 and 2001 gives 9223372478307200000, past the maximum of 9223372036854775807.
    // The quoted "0" is refused for its type, not its size.
    const Case cases[] = {
        {"0", QStringLiteral("2001-01-01T00:00:00.000Z")},
        {"-978307200", QStringLiteral("1970-01-01T00:00:00.000Z")},
        {"-63113904000", QStringLiteral("0001-01-01T00:00:00.000Z")},
        {"-63113904000.001", std::nullopt},
        {"252423993599.999", QStringLiteral("9999-12-31T23:59:59.999Z")},
        {"252423993600", std::nullopt},
        {"9223371500000000", std::nullopt},
        {"-9223371500000000", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"1.7976931348623157e308", std::nullopt},
        {"\"0\"", std::nullopt},
    };
    for (const Case &c : cases) {
        // The number is pasted in as text, giving for example {"t":1e300}, so it passes through
        // the parser as it would from a file.
        const auto object = Json::parseObject(QByteArray(R"({"t":)") + c.json + "}");
        ASSERT_TRUE(object) << c.json;
        // Separate readers, so that a failure of the required read cannot hide what the optional
        // one reports.
        Json::Strict required(*object);
        const QDateTime t = required.instant(u"t");
        Json::Strict optional(*object);
        const auto maybe = optional.optInstant(u"t");
        EXPECT_EQ(required.ok(), c.read.has_value()) << c.json;
        EXPECT_EQ(optional.ok(), c.read.has_value()) << c.json;
        if (c.read) {
            EXPECT_EQ(t.toString(Qt::ISODateWithMs), *c.read) << c.json;
            EXPECT_EQ(maybe, t) << c.json;
        }
    }
    // The conversion itself never overflows: what cannot be an instant is invalid.
    for (const double seconds : {1e300, -1e300, 9223371500000000.0, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(Instant::fromReferenceSeconds(seconds).isValid()) << seconds;
}

TEST(JsonStrict, NumbersOutsideTheirRangeFailTheReader)
{
    const auto object = Json::parseObject(R"({"low":1,"high":65535,"over":65536,"zero":0,"big":1e300,)"
                                          R"("half":0.5,"neg":-0.25})");
    ASSERT_TRUE(object);
    struct Case
    {
        const char *name;
        std::function<void(Json::Strict &)> read;
        bool ok;
    };
    // Both bounds belong to the range: with 1 to 65535, the values 1 and 65535 pass while 0 and
    // 65536 fail. 1e300 has to be refused as a double, since converting it to an int would be
    // undefined. An absent optional is in order, but one that is present must keep to its range.
    const Case cases[] = {
        {"lowest", [](Json::Strict &r) { EXPECT_EQ(r.integer(u"low", 1, 65535), 1); }, true},
        {"highest", [](Json::Strict &r) { EXPECT_EQ(r.integer(u"high", 1, 65535), 65535); }, true},
        {"one over", [](Json::Strict &r) { r.integer(u"over", 1, 65535); }, false},
        {"one under", [](Json::Strict &r) { r.integer(u"zero", 1, 65535); }, false},
        {"far over an int", [](Json::Strict &r) { r.integer(u"big", 1, 65535); }, false},
        {"64-bit within", [](Json::Strict &r) { EXPECT_EQ(r.integer64(u"high", 0, 70000), 65535); }, true},
        {"64-bit over", [](Json::Strict &r) { r.integer64(u"over", 0, 65535); }, false},
        {"optional absent", [](Json::Strict &r) { EXPECT_EQ(r.optInteger(u"missing", 0, 23), std::nullopt); }, true},
        {"optional over", [](Json::Strict &r) { r.optInteger(u"over", 0, 23); }, false},
        {"number within", [](Json::Strict &r) { EXPECT_DOUBLE_EQ(r.number(u"half", 0, 1), 0.5); }, true},
        {"number at a bound", [](Json::Strict &r) { EXPECT_DOUBLE_EQ(r.number(u"zero", 0, 1), 0); }, true},
        {"number under", [](Json::Strict &r) { r.number(u"neg", 0, 1); }, false},
        {"number 1e300", [](Json::Strict &r) { r.number(u"big", 0, 1e6); }, false},
    };
    for (const Case &c : cases) {
        Json::Strict r(*object);
        // The lambda checks the value where one is expected; for a refused number only ok()
        // counts, and the returned value is ignored.
        c.read(r);
        EXPECT_EQ(r.ok(), c.ok) << c.name;
    }
}

TEST(Ids, Forms)
{
    const QString full = Ids::uuidText();
    // 32 hexadecimal digits and 4 hyphens. The long form is upper case and the short one lower
    // case, so comparing them with text of the other case would miss.
    EXPECT_EQ(full.size(), 36);
    EXPECT_EQ(full, full.toUpper());
    EXPECT_TRUE(Ids::isUuidText(full));
    const QString shortId = Ids::shortId();
    EXPECT_EQ(shortId.size(), 8);
    EXPECT_EQ(shortId, shortId.toLower());
    EXPECT_NE(Ids::uuidText(), full);
}

} // namespace
