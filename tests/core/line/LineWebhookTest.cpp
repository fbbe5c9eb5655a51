#include "core/line/LineSignature.h"
#include "core/line/LineWebhookBody.h"

#include "core/util/Json.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(LINE_FIXTURES_DIR "/webhook/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(LineWebhookFixtures, TextMessageFromUser)
{
    const auto body = LineWebhookBody::decode(fixture("TextMessageFromUser.json"));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->destination, QStringLiteral("U4af4980629a1b2c3d4e5f60718293a4b"));
    ASSERT_EQ(body->events.size(), 1);
    const LineEvent &e = body->events[0];
    EXPECT_EQ(e.type, QStringLiteral("message"));
    EXPECT_EQ(e.replyToken, QStringLiteral("nHuyWiB7yP5Zw52FIkcQobQuGDXCTA"));
    EXPECT_EQ(e.mode, QStringLiteral("active"));
    EXPECT_EQ(e.timestamp, 1462629479859);
    EXPECT_EQ(e.id(), QStringLiteral("01FZ74A0TDDPYRVKNK77XKC3ZR"));
    EXPECT_EQ(e.deliveryContext->isRedelivery, false);
    EXPECT_TRUE(e.isOneOnOneText());
    EXPECT_EQ(e.userId(), QStringLiteral("U4af4980629a1b2c3d4e5f60718293a4c"));
    EXPECT_EQ(e.text(), QStringLiteral("請問(brown)週末有營業嗎？@example"));
    EXPECT_EQ(e.message->id, QStringLiteral("444573844083572737"));
    EXPECT_EQ(e.eventDate().toMSecsSinceEpoch(), 1462629479859);
    EXPECT_FALSE(e.postback);
}

TEST(LineWebhookFixtures, MediaMessages)
{
    const auto body = LineWebhookBody::decode(fixture("MediaMessages.json"));
    ASSERT_TRUE(body);
    ASSERT_EQ(body->events.size(), 6);
    const auto &image = *body->events[0].message;
    EXPECT_EQ(image.type, QStringLiteral("image"));
    EXPECT_EQ(image.contentProvider->type, QStringLiteral("line"));
    EXPECT_EQ(image.contentProvider->originalContentUrl, std::nullopt);
    EXPECT_FALSE(body->events[0].isOneOnOneText());

    const auto &video = *body->events[1].message;
    EXPECT_EQ(video.duration, 60000);
    EXPECT_EQ(video.contentProvider->type, QStringLiteral("external"));
    EXPECT_EQ(video.contentProvider->originalContentUrl, QStringLiteral("https://example.com/original.mp4"));
    EXPECT_EQ(body->events[1].deliveryContext->isRedelivery, true);

    EXPECT_EQ(body->events[2].message->duration, 4630);

    const auto &file = *body->events[3].message;
    EXPECT_EQ(file.fileName, QStringLiteral("報價單.pdf"));
    EXPECT_EQ(file.fileSize, 2138);
    EXPECT_EQ(file.contentProvider, std::nullopt);

    const auto &sticker = *body->events[4].message;
    EXPECT_EQ(sticker.packageId, QStringLiteral("11537"));
    EXPECT_EQ(sticker.stickerId, QStringLiteral("52002738"));
    EXPECT_EQ(sticker.stickerResourceType, QStringLiteral("ANIMATION"));
    ASSERT_TRUE(sticker.keywords);
    EXPECT_EQ(sticker.keywords->size(), 14);
    EXPECT_EQ(sticker.keywords->first(), QStringLiteral("cony"));

    // A kind the model does not describe keeps its type; its own keys are dropped.
    const auto &location = *body->events[5].message;
    EXPECT_EQ(location.type, QStringLiteral("location"));
    EXPECT_FALSE(location.toJson().contains(QStringLiteral("latitude")));
}

TEST(LineWebhookFixtures, FollowUnfollowAndPostbacks)
{
    const auto body = LineWebhookBody::decode(fixture("FollowUnfollowPostback.json"));
    ASSERT_TRUE(body);
    ASSERT_EQ(body->events.size(), 4);
    EXPECT_EQ(body->events[0].type, QStringLiteral("follow"));
    EXPECT_EQ(body->events[0].replyToken, QStringLiteral("85cbe770fa8b4f45bbe077b1d4be4a36"));
    EXPECT_EQ(body->events[1].type, QStringLiteral("unfollow"));
    EXPECT_EQ(body->events[1].replyToken, std::nullopt);
    EXPECT_EQ(body->events[1].message, std::nullopt);

    const auto &picker = *body->events[2].postback;
    EXPECT_EQ(picker.data, QStringLiteral("vk:bookdate"));
    ASSERT_TRUE(picker.params);
    EXPECT_EQ(picker.params->value(QStringLiteral("date")), QStringLiteral("2017-12-25"));
    const auto &tabSwitch = *body->events[3].postback;
    EXPECT_EQ(tabSwitch.params->value(QStringLiteral("status")), QStringLiteral("SUCCESS"));
}

TEST(LineWebhookFixtures, GroupsStandbyAndUnknownEventTypes)
{
    const auto body = LineWebhookBody::decode(fixture("GroupAndUnknownEvents.json"));
    ASSERT_TRUE(body);
    ASSERT_EQ(body->events.size(), 3);
    const LineEvent &group = body->events[0];
    EXPECT_EQ(group.mode, QStringLiteral("standby"));
    EXPECT_EQ(group.source->type, QStringLiteral("group"));
    EXPECT_EQ(group.source->groupId, QStringLiteral("Ca56f94637c0123456789abcdef012345"));
    EXPECT_FALSE(group.isOneOnOneText()) << "a group chat is no one-to-one chat";
    EXPECT_EQ(body->events[1].type, QStringLiteral("unsend"));
    EXPECT_EQ(body->events[1].source->roomId, QStringLiteral("Ra8dbf4673c0123456789abcdef012345"));
    EXPECT_EQ(body->events[2].type, QStringLiteral("videoPlayComplete"));
    EXPECT_EQ(body->events[2].toJson().keys(),
              (QStringList{QStringLiteral("deliveryContext"), QStringLiteral("mode"), QStringLiteral("replyToken"),
                           QStringLiteral("source"), QStringLiteral("timestamp"), QStringLiteral("type"),
                           QStringLiteral("webhookEventId")}));
}

TEST(LineWebhookFixtures, EncodingRoundTrips)
{
    for (const char *name : {"TextMessageFromUser.json", "MediaMessages.json", "FollowUnfollowPostback.json",
                             "GroupAndUnknownEvents.json", "EmptyVerification.json"}) {
        const auto body = LineWebhookBody::decode(fixture(name));
        ASSERT_TRUE(body) << name;
        const QJsonObject encoded = body->toJson();
        const auto again = LineWebhookBody::fromJson(encoded);
        ASSERT_TRUE(again) << name;
        EXPECT_EQ(again->toJson(), encoded) << name;
    }
}

struct BodyCase
{
    const char *name;
    const char *json;
    bool decodes;
};

void PrintTo(const BodyCase &c, std::ostream *os)
{
    *os << c.name;
}


class LineWebhookDecoding : public ::testing::TestWithParam<BodyCase>
{
};

TEST_P(LineWebhookDecoding, StrictAboutKnownKeys)
{
    const BodyCase &c = GetParam();
    EXPECT_EQ(LineWebhookBody::decode(QByteArray(c.json)).has_value(), c.decodes) << c.json;
}

#define EVENT(inner) "{\"events\":[" inner "]}"

INSTANTIATE_TEST_SUITE_P(
    Cases, LineWebhookDecoding,
    ::testing::Values(
        BodyCase{"EmptyEvents", R"({"events":[]})", true},
        BodyCase{"NoEvents", R"({"destination":"U1"})", false},
        BodyCase{"NullEvents", R"({"events":null})", false},
        BodyCase{"EventsNotArray", R"({"events":{}})", false},
        BodyCase{"EventNotObject", R"({"events":["message"]})", false},
        BodyCase{"TopLevelArray", R"([{"events":[]}])", false},
        BodyCase{"NotJson", "events", false},
        BodyCase{"DestinationNumber", R"({"destination":5,"events":[]})", false},
        BodyCase{"EventWithoutType", EVENT(R"({"type":"follow"},{"timestamp":1})"), false},
        BodyCase{"UnknownEventKeys", EVENT(R"({"type":"membership","membership":{"type":"joined"},"foo":[1]})"), true},
        BodyCase{"TimestampString", EVENT(R"({"type":"follow","timestamp":"1462629479859"})"), false},
        BodyCase{"TimestampFraction", EVENT(R"({"type":"follow","timestamp":1.5})"), false},
        BodyCase{"TimestampNull", EVENT(R"({"type":"follow","timestamp":null})"), true},
        BodyCase{"FileSizeString", EVENT(R"({"type":"message","message":{"type":"file","fileSize":"2138"}})"), false},
        BodyCase{"FileSizeNumber", EVENT(R"({"type":"message","message":{"type":"file","fileSize":2138}})"), true},
        BodyCase{"MessageWithoutType", EVENT(R"({"type":"message","message":{"id":"1"}})"), false},
        BodyCase{"MessageIdNumber", EVENT(R"({"type":"message","message":{"type":"text","id":1}})"), false},
        BodyCase{"RedeliveryString", EVENT(R"({"type":"follow","deliveryContext":{"isRedelivery":"true"}})"), false},
        BodyCase{"RedeliveryNumber", EVENT(R"({"type":"follow","deliveryContext":{"isRedelivery":1}})"), false},
        BodyCase{"RedeliveryEmpty", EVENT(R"({"type":"follow","deliveryContext":{}})"), true},
        BodyCase{"ParamsStrings", EVENT(R"({"type":"postback","postback":{"data":"x","params":{"date":"2024-01-02","time":"10:00"}}})"), true},
        BodyCase{"ParamsNumber", EVENT(R"({"type":"postback","postback":{"data":"x","params":{"date":"2024-01-02","n":1}}})"), false},
        BodyCase{"PostbackWithoutData", EVENT(R"({"type":"postback","postback":{"params":{}}})"), false},
        BodyCase{"SourceNull", EVENT(R"({"type":"message","source":null})"), true},
        BodyCase{"SourceWithoutType", EVENT(R"({"type":"message","source":{"userId":"U1"}})"), false},
        BodyCase{"ProviderWithoutType", EVENT(R"({"type":"message","message":{"type":"image","contentProvider":{}}})"), false},
        BodyCase{"KeywordsWithNumber", EVENT(R"({"type":"message","message":{"type":"sticker","keywords":["hi",2]}})"), false},
        BodyCase{"KeywordsNotArray", EVENT(R"({"type":"message","message":{"type":"sticker","keywords":"hi"}})"), false},
        BodyCase{"BadEventAmongGood", EVENT(R"({"type":"follow"},{"type":"message","message":{"type":"file","duration":"5"}})"), false}),
    [](const auto &info) { return std::string(info.param.name); });

LineEvent decodedEvent(const char *json)
{
    const auto body = LineWebhookBody::decode(QByteArray("{\"events\":[") + json + "]}");
    EXPECT_TRUE(body) << json;
    return body ? body->events.value(0) : LineEvent{};
}

TEST(LineEventDerived, IdentifierFallsBackToTimeAndUser)
{
    EXPECT_EQ(decodedEvent(R"({"type":"follow","webhookEventId":"E1","timestamp":5,"source":{"type":"user","userId":"U1"}})").id(),
              QStringLiteral("E1"));
    EXPECT_EQ(decodedEvent(R"({"type":"follow","timestamp":1462629479859,"source":{"type":"user","userId":"Uabc"}})").id(),
              QStringLiteral("1462629479859-Uabc"));
    EXPECT_EQ(decodedEvent(R"({"type":"follow","timestamp":-20})").id(), QStringLiteral("-20-"));
    EXPECT_EQ(decodedEvent(R"({"type":"follow"})").id(), QStringLiteral("0-"));
}

TEST(LineEventDerived, OneOnOneText)
{
    const struct
    {
        const char *json;
        bool expected;
    } cases[] = {
        {R"({"type":"message","message":{"type":"text"},"source":{"type":"user","userId":"U1"}})", true},
        {R"({"type":"message","message":{"type":"text","text":"hi"},"source":{"type":"group","userId":"U1"}})", false},
        {R"({"type":"message","message":{"type":"text","text":"hi"},"source":{"type":"user"}})", false},
        {R"({"type":"message","message":{"type":"image"},"source":{"type":"user","userId":"U1"}})", false},
        {R"({"type":"postback","message":{"type":"text"},"source":{"type":"user","userId":"U1"}})", false},
        {R"({"type":"message","message":{"type":"text","text":"hi"},"source":null})", false},
        {R"({"type":"message","source":{"type":"user","userId":"U1"}})", false},
        {R"({"type":"message","message":{"type":"Text"},"source":{"type":"user","userId":"U1"}})", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodedEvent(c.json).isOneOnOneText(), c.expected) << c.json;
    EXPECT_EQ(decodedEvent(R"({"type":"message","source":null})").userId(), std::nullopt);
}

TEST(LineEventDerived, EventDateWithoutTimestampIsTheMomentOfReading)
{
    const LineEvent e = decodedEvent(R"({"type":"follow"})");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 read = e.eventDate().toMSecsSinceEpoch();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

TEST(LineEventEncoding, BuiltEventsWriteOnlyWhatIsPresent)
{
    EXPECT_EQ(LineEvent::make(QStringLiteral("follow")).toJson(), (QJsonObject{{QStringLiteral("type"), QStringLiteral("follow")}}));
    LineEvent::Source source{.type = QStringLiteral("user"), .userId = QStringLiteral("U1")};
    LineEvent::Message message{.type = QStringLiteral("text"), .text = QStringLiteral("嗨")};
    const LineEvent e = LineEvent::make(QStringLiteral("message"), std::nullopt, QStringLiteral("R"), 7, std::nullopt, source, message);
    EXPECT_FALSE(e.postback);
    EXPECT_TRUE(e.isOneOnOneText());
    const QJsonObject json = e.toJson();
    EXPECT_EQ(json.value(QStringLiteral("timestamp")).toInteger(), 7);
    EXPECT_FALSE(json.contains(QStringLiteral("mode")));
    EXPECT_EQ(json.value(QStringLiteral("source")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("user")}, {QStringLiteral("userId"), QStringLiteral("U1")}}));
}

// ---- signatures -------------------------------------------------------------------

TEST(LineSignature, KnownVectors)
{
    const struct
    {
        QByteArray body;
        QString secret;
        const char *signature;
    } cases[] = {
        // RFC 4231 test case 2.
        {"what do ya want for nothing?", QStringLiteral("Jefe"), "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM="},
        {"The quick brown fox jumps over the lazy dog", QStringLiteral("key"), "97yD9DBThCSxMpjmqm+xQ+9NWaFJRhdZl0edvC0aPNg="},
        {"", QStringLiteral("secret"), "+eZuF5tnR65UEI+C+K3os8Jddv0wr95sOVgixTAZYWk="},
        {R"({"destination":"U1","events":[]})", QStringLiteral("祕密"), "6PkHRcrMk9VAqjDi0gZi23Osv6LCDjijWa3gkTNwKKc="},
        {"", QStringLiteral(" secret "), "rfnyTjPhPQ5pzr8jnkwg3MudYQ2SyyqveVCP13G5YSk="},
    };
    for (const auto &c : cases) {
        const QString expected = QString::fromLatin1(c.signature);
        EXPECT_EQ(LineSignature::compute(c.body, c.secret), expected) << c.signature;
        EXPECT_EQ(expected.size(), 44);
        EXPECT_TRUE(LineSignature::verify(c.body, c.secret, expected)) << c.signature;
    }
}

TEST(LineSignature, RejectsEverythingElse)
{
    const QByteArray body = fixture("TextMessageFromUser.json");
    const QString secret = QStringLiteral("8c6d1a0f2b4e4a5c9d7e3f1a2b3c4d5e");
    const QString good = LineSignature::compute(body, secret);
    ASSERT_TRUE(LineSignature::verify(body, secret, good));

    QByteArray changed = body;
    changed[10] = char(changed[10] ^ 1);
    EXPECT_FALSE(LineSignature::verify(changed, secret, good));

    const QString rejected[] = {good + u'\n', u' ' + good, good.chopped(1), good.toLower(), good.toUpper(), QString()};
    for (const auto &signature : rejected)
        EXPECT_FALSE(LineSignature::verify(body, secret, signature)) << signature.toStdString();
    EXPECT_FALSE(LineSignature::verify(body, secret, std::nullopt));
    EXPECT_FALSE(LineSignature::verify(body, QString(), LineSignature::compute(body, QString())));
    EXPECT_FALSE(LineSignature::verify(body, secret + u' ', good));
}

} // namespace
