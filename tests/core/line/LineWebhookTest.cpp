/*
 * Checks that LINE webhook bodies decode into events with the right fields, that bodies breaking
 * the model are refused as a whole, and that signatures over the raw bytes are computed and
 * verified. Small fixtures and literal tables pin exact values, while large bodies are compared
 * with a second route: a full parse by Json::parseObject followed by LineWebhookBody::fromJson.
 * Signatures are likewise compared with Qt's own HMAC. The last part follows the bytes an event
 * keeps from its body and the point at which its text is encoded from its fields instead. The
 * tests share no mutable state, so they can run in any order.
 */
#include "core/line/LineSignature.h"
#include "core/line/LineWebhookBody.h"

#include "core/util/Json.h"

#include <QFile>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// Uses EXPECT and not ASSERT because a fatal assertion needs a function returning void. A file
// that cannot be opened is therefore recorded as a failure and the caller carries on with the
// bytes returned, so callers assert on what they decode from them. LINE_FIXTURES_DIR has to be a
// string literal, since it is joined to the path at compile time.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(LINE_FIXTURES_DIR "/webhook/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(LineWebhookFixtures, TextMessageFromUser)
{
    const auto body = LineWebhookBody::decode(fixture("TextMessageFromUser.json"));
    // Fatal on purpose: the lines below dereference the optional, which must not happen when
    // decoding gave nothing. The same goes for the size check before indexing the list.
    ASSERT_TRUE(body);
    EXPECT_EQ(body->destination, QStringLiteral("U4af4980629a1b2c3d4e5f60718293a4b"));
    ASSERT_EQ(body->events.size(), 1);
    const LineEvent &e = body->events[0];
    EXPECT_EQ(e.type, QStringLiteral("message"));
    EXPECT_EQ(e.replyToken, QStringLiteral("nHuyWiB7yP5Zw52FIkcQobQuGDXCTA"));
    EXPECT_EQ(e.mode, QStringLiteral("active"));
    // Milliseconds since the epoch; the value does not fit in 32 bits, so a narrower field would
    // fail here.
    EXPECT_EQ(e.timestamp, 1462629479859);
    EXPECT_EQ(e.id(), QStringLiteral("01FZ74A0TDDPYRVKNK77XKC3ZR"));
    EXPECT_EQ(e.deliveryContext->isRedelivery, false);
    EXPECT_TRUE(e.isOneOnOneText());
    // The sender differs from the destination above in its last character alone, 4c against 4b, so
    // mixing up the two fields would show.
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
    // A missing URL stays nullopt and does not turn into an empty string, which keeps "not sent"
    // apart from "sent empty".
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
    // Sticker keywords are optional, so their presence is settled before size() and first() read
    // through the optional.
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
    // An event without a reply token has no value here, so code that replies must test for one and
    // cannot rely on the event type alone.
    EXPECT_EQ(body->events[1].replyToken, std::nullopt);
    EXPECT_EQ(body->events[1].message, std::nullopt);

    const auto &picker = *body->events[2].postback;
    EXPECT_EQ(picker.data, QStringLiteral("vk:bookdate"));
    ASSERT_TRUE(picker.params);
    // The parameters are a map from string to string, not fixed fields, so a date picker and a
    // status result fit the same member. The ParamsNumber case below shows the cost: one value
    // that is not a string refuses the body.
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
    // QJsonObject returns its keys sorted, so the expected list is in alphabetical order whatever
    // order the fields were written in. Comparing the whole list also proves that no key outside
    // the model reaches the encoding.
    EXPECT_EQ(body->events[2].toJson().keys(),
              (QStringList{QStringLiteral("deliveryContext"), QStringLiteral("mode"), QStringLiteral("replyToken"),
                           QStringLiteral("source"), QStringLiteral("timestamp"), QStringLiteral("type"),
                           QStringLiteral("webhookEventId")}));
}

// Compares one encoding with the next, not with the fixture's own JSON, because keys outside the
// model are dropped on the first decoding. What is left after that must survive another pass
// through fromJson and toJson unchanged.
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

// One row of the table below. The name becomes part of the test's name, so it must be unique in
// its table and made of characters GoogleTest accepts there; the pointers refer to string
// literals, which outlive the tests.
struct BodyCase
{
    const char *name;
    const char *json;
    bool decodes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BodyCase. Without it, a failure would print the struct as raw bytes.
void PrintTo(const BodyCase &c, std::ostream *os)
{
    *os << c.name;
}


class LineWebhookDecoding : public ::testing::TestWithParam<BodyCase>
{
};

// Pins the rule for the whole body: a known key with a value of the wrong type refuses everything,
// while an unknown key is ignored.
TEST_P(LineWebhookDecoding, StrictAboutKnownKeys)
{
    const BodyCase &c = GetParam();
    EXPECT_EQ(LineWebhookBody::decode(QByteArray(c.json)).has_value(), c.decodes) << c.json;
}

// Joins string literals at compile time, so the argument must be a literal and not a variable.
// Commas inside the literal do not split the macro's argument, which lets one call carry several
// events, as EventWithoutType does with two.
#define EVENT(inner) "{\"events\":[" inner "]}"

// Many rows differ from a neighbour in one detail. A timestamp of null decodes as if absent, but
// "1462629479859" as a string and 1.5 as a fraction are refused; events itself may be neither null
// nor missing, though an empty array is fine. A nested object that is present must be complete: a
// source, message or contentProvider needs its type and a postback its data. BadEventAmongGood
// shows that a valid first event does not rescue the body. The lambda turns each row's name into
// the test's suffix.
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

// Wraps one event in a minimal body so that it goes through the same decode() as real input. On
// failure it records the JSON and returns a default event, and value(0) likewise gives a default
// event for an empty list, so a bad case fails its own check and does not read out of range.
LineEvent decodedEvent(const char *json)
{
    const auto body = LineWebhookBody::decode(QByteArray("{\"events\":[") + json + "]}");
    EXPECT_TRUE(body) << json;
    return body ? body->events.value(0) : LineEvent{};
}

TEST(LineEventDerived, IdentifierFallsBackToTimeAndUser)
{
    // The sent identifier wins even when a time and a user are there to build one from.
    EXPECT_EQ(decodedEvent(R"({"type":"follow","webhookEventId":"E1","timestamp":5,"source":{"type":"user","userId":"U1"}})").id(),
              QStringLiteral("E1"));
    // Without an identifier, id() joins timestamp and user with a hyphen, so the same event
    // delivered again gives the same result.
    EXPECT_EQ(decodedEvent(R"({"type":"follow","timestamp":1462629479859,"source":{"type":"user","userId":"Uabc"}})").id(),
              QStringLiteral("1462629479859-Uabc"));
    // The hyphen stays when the user is missing: -20 with no user gives "-20-", where the first
    // hyphen is the sign. With no timestamp either, 0 takes its place and the result is "0-", so
    // events lacking both share one identifier.
    EXPECT_EQ(decodedEvent(R"({"type":"follow","timestamp":-20})").id(), QStringLiteral("-20-"));
    EXPECT_EQ(decodedEvent(R"({"type":"follow"})").id(), QStringLiteral("0-"));
}

TEST(LineEventDerived, OneOnOneText)
{
    // The first row has no text at all and still counts, because the answer rests on the types and
    // the user, not on the content. The false rows go wrong in turn by a group source, a missing
    // userId, an image message, a postback event, a null source, a missing message, and "Text"
    // with a capital, since the comparison is case-sensitive.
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
    // With no source to read from, userId() answers nullopt and does not dereference the missing
    // object.
    EXPECT_EQ(decodedEvent(R"({"type":"message","source":null})").userId(), std::nullopt);
}

TEST(LineEventDerived, EventDateWithoutTimestampIsTheMomentOfReading)
{
    const LineEvent e = decodedEvent(R"({"type":"follow"})");
    // Taken after decoding and just before the call, so that the date must fall between two
    // readings of the clock. Moving this line below the call would make the lower bound
    // meaningless.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 read = e.eventDate().toMSecsSinceEpoch();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

TEST(LineEventEncoding, BuiltEventsWriteOnlyWhatIsPresent)
{
    // An absent field leaves its key out altogether; comparing the whole object would also catch a
    // key written as null.
    EXPECT_EQ(LineEvent::make(QStringLiteral("follow")).toJson(), (QJsonObject{{QStringLiteral("type"), QStringLiteral("follow")}}));
    LineEvent::Source source{.type = QStringLiteral("user"), .userId = QStringLiteral("U1")};
    LineEvent::Message message{.type = QStringLiteral("text"), .text = QStringLiteral("嗨")};
    // The nullopt arguments leave their fields absent, and a postback is not passed at all, which
    // the next check relies on.
    const LineEvent e = LineEvent::make(QStringLiteral("message"), std::nullopt, QStringLiteral("R"), 7, std::nullopt, source, message);
    EXPECT_FALSE(e.postback);
    EXPECT_TRUE(e.isOneOnOneText());
    const QJsonObject json = e.toJson();
    EXPECT_EQ(json.value(QStringLiteral("timestamp")).toInteger(), 7);
    EXPECT_FALSE(json.contains(QStringLiteral("mode")));
    // Compares the whole source, so a groupId or roomId key written for a user would fail here.
    EXPECT_EQ(json.value(QStringLiteral("source")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("user")}, {QStringLiteral("userId"), QStringLiteral("U1")}}));
}

// ---- large bodies: the skim of the top level ------------------------------------

// What Qt's parser and the strict reading make of the body as a whole: the
// outcome that decode() must give, however it reads the body.
std::optional<QJsonObject> decodedWhole(const QByteArray &bytes)
{
    // Gives nothing both for text that does not parse and for a top level that is not an object,
    // so the two kinds of failure look alike to the comparison.
    const auto object = Json::parseObject(bytes);
    if (!object)
        return std::nullopt;
    const auto body = LineWebhookBody::fromJson(*object);
    // Reduced to JSON so that results from both routes can be compared as plain objects. Two empty
    // optionals are equal as well, which makes agreement on a refusal count as agreement.
    return body ? std::optional<QJsonObject>(body->toJson()) : std::nullopt;
}

// The route under test, brought into the same form as decodedWhole() so that the two results can
// be compared directly.
std::optional<QJsonObject> decodedEncoded(const QByteArray &bytes)
{
    const auto body = LineWebhookBody::decode(bytes);
    return body ? std::optional<QJsonObject>(body->toJson()) : std::nullopt;
}

// "PAD" in a case stands for a filler run large enough for the skim to be used.
QByteArray withFiller(const char *json)
{
    return QByteArray(json).replace("PAD", QByteArray(80 * 1024, 'x'));
}

// The two flags are independent. BadEvent is skimmed but does not decode, because the skim finds
// the events array without judging what is in it; ExponentNumber decodes but is not skimmed,
// because the skim hands it over.
struct LargeBodyCase
{
    const char *name;
    const char *json;
    bool decodes;
    bool skimmed; // the skim finds the members itself rather than leaving the body to Qt
};

void PrintTo(const LargeBodyCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineWebhookLargeBodies : public ::testing::TestWithParam<LargeBodyCase>
{
};

TEST_P(LineWebhookLargeBodies, DecodeAsTheWholeDocumentDoes)
{
    const LargeBodyCase &c = GetParam();
    const QByteArray body = withFiller(c.json);
    // The reference is checked against the table first, so if the full parse changes its mind
    // about a case, that shows apart from a fault in decode().
    const auto expected = decodedWhole(body);
    EXPECT_EQ(expected.has_value(), c.decodes) << "the case's own expectation";
    EXPECT_EQ(decodedEncoded(body), expected);
    // Calls skim() directly, because decode() gives the same result whether or not the skim gave
    // up, and a skim that gave up on everything would otherwise go unnoticed.
    EXPECT_EQ(LineWebhookBody::skim(body).has_value(), c.skimmed);
}

// A bare event without the surrounding array, a literal so that it can be pasted between the raw
// strings of the cases.
#define TEXT_EVENT R"({"type":"message","webhookEventId":"E1","message":{"type":"text","id":"1","text":"hi"}})"

// The skim gives up wherever its reading might differ from Qt's. A repeated events key is left to
// Qt, which takes the last one: EventsTwice decodes although its first array holds a bad
// timestamp. A repeated padding key does no harm and stays skimmed. A key spelled with an escape
// could be events in disguise, so it is handed over too. Brackets are matched by kind but not
// counted inside strings, as MismatchedBrackets and BracketsInText show. Errors inside an event,
// as in BrokenEventInside, surface only when the events are parsed.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineWebhookLargeBodies,
    ::testing::Values(
        LargeBodyCase{"FillerFirst", R"({"padding":"PAD","destination":"U1","events":[)" TEXT_EVENT "]}", true, true},
        LargeBodyCase{"FillerLast", R"({"destination":"U1","events":[)" TEXT_EVENT R"(],"padding":"PAD"})", true, true},
        LargeBodyCase{"FillerBetween", R"({"destination":"U1","padding":"PAD","events":[)" TEXT_EVENT "]}", true, true},
        LargeBodyCase{"NoDestination", R"({"padding":"PAD","events":[)" TEXT_EVENT "]}", true, true},
        LargeBodyCase{"NullDestination", R"({"padding":"PAD","destination":null,"events":[]})", true, true},
        LargeBodyCase{"EscapedDestination", R"({"padding":"PAD","destination":"U\u4e2d\"\\x","events":[]})", true, true},
        LargeBodyCase{"DestinationNumber", R"({"padding":"PAD","destination":5,"events":[]})", false, false},
        LargeBodyCase{"DestinationBadEscape", R"({"padding":"PAD","destination":"\q","events":[]})", true, true},
        LargeBodyCase{"DestinationRawControl", "{\"padding\":\"PAD\",\"destination\":\"a\x01\",\"events\":[]}", true, true},
        LargeBodyCase{"Whitespace", "\r\n\t {  \"padding\" :\n\"PAD\" ,\t\"events\" : [ ] \r\n}\n\t ", true, true},
        LargeBodyCase{"FormFeedAsSpace", "{\"padding\":\"PAD\",\f\"events\":[]}", false, false},
        LargeBodyCase{"StandardEscapes", R"({"padding":"PAD\"\\\/\b\f\n\r\t\u00e9\u4E2D\u0000","events":[]})", true, true},
        LargeBodyCase{"SurrogatePairEscape", R"({"padding":"PAD\ud83d\ude00","events":[]})", true, false},
        LargeBodyCase{"LoneSurrogateEscape", R"({"padding":"PAD\ud800","events":[]})", true, false},
        LargeBodyCase{"NoncharacterEscape", R"({"padding":"PAD\uffff","events":[]})", true, false},
        LargeBodyCase{"ShortUnicodeEscape", R"({"padding":"PAD\u12","events":[]})", false, false},
        LargeBodyCase{"UnknownEscape", R"({"padding":"PAD\x","events":[]})", true, false},
        LargeBodyCase{"RawUnicode", "{\"padding\":\"PAD中文é😀\",\"events\":[]}", true, true},
        LargeBodyCase{"RawNoncharacter", "{\"padding\":\"PAD\xEF\xBF\xBF\",\"events\":[]}", true, false},
        LargeBodyCase{"InvalidUtf8", "{\"padding\":\"PAD\xFF\",\"events\":[]}", false, false},
        LargeBodyCase{"OverlongUtf8", "{\"padding\":\"PAD\xC0\xAF\",\"events\":[]}", false, false},
        LargeBodyCase{"EncodedSurrogate", "{\"padding\":\"PAD\xED\xA0\x80\",\"events\":[]}", false, false},
        LargeBodyCase{"TruncatedUtf8", "{\"padding\":\"PAD\xE4\xB8\",\"events\":[]}", false, false},
        LargeBodyCase{"RawControl", "{\"padding\":\"PAD\x01\",\"events\":[]}", true, false},
        LargeBodyCase{"RawTab", "{\"padding\":\"PAD\t\",\"events\":[]}", true, false},
        LargeBodyCase{"Delete", "{\"padding\":\"PAD\x7F\",\"events\":[]}", true, true},
        LargeBodyCase{"NestedFiller", R"({"padding":{"a":[1,-2.5,0,true,false,null,{},[]],"b":{"c":"PAD"}},"events":[]})", true, true},
        LargeBodyCase{"FillerKeys", R"({"padding":{"PAD":1,"PAD":2},"events":[]})", true, true},
        LargeBodyCase{"ExponentNumber", R"({"padding":["PAD",1e5,2E-3],"events":[]})", true, false},
        LargeBodyCase{"HugeNumber", R"({"padding":["PAD",1e400],"events":[]})", false, false},
        LargeBodyCase{"LongNumber", R"({"padding":["PAD",12345678901234567890],"events":[]})", true, false},
        LargeBodyCase{"LeadingZero", R"({"padding":["PAD",01],"events":[]})", false, false},
        LargeBodyCase{"BarePoint", R"({"padding":["PAD",1.],"events":[]})", true, false},
        LargeBodyCase{"BareMinus", R"({"padding":["PAD",-],"events":[]})", false, false},
        LargeBodyCase{"TrailingComma", R"({"padding":["PAD",],"events":[]})", false, false},
        LargeBodyCase{"TrailingCommaAtTop", R"({"padding":"PAD","events":[],})", false, false},
        LargeBodyCase{"MisspelledLiteral", R"({"padding":["PAD",tru],"events":[]})", false, false},
        LargeBodyCase{"GarbageAfter", R"({"padding":"PAD","events":[]} x)", false, false},
        LargeBodyCase{"SecondDocument", R"({"padding":"PAD","events":[]}{})", false, false},
        LargeBodyCase{"ByteOrderMark", "\xEF\xBB\xBF{\"padding\":\"PAD\",\"events\":[]}", true, false},
        LargeBodyCase{"TopLevelArray", R"([{"padding":"PAD","events":[]}])", false, false},
        LargeBodyCase{"EventsTwice", R"({"events":[{"type":"a","timestamp":"1"}],"padding":"PAD","events":[{"type":"b"}]})", true, false},
        LargeBodyCase{"EventsTwiceValid", R"({"events":[{"type":"a"}],"padding":"PAD","events":[{"type":"b"}]})", true, false},
        LargeBodyCase{"DestinationTwice", R"({"destination":"A","padding":"PAD","destination":"B","events":[]})", true, false},
        LargeBodyCase{"EscapedKey", R"({"padding":"PAD","ev\u0065nts":[{"type":"a"}]})", true, false},
        LargeBodyCase{"EscapedKeyBeside", R"({"events":[],"padding":"PAD","ev\u0065nts":[{"type":"a"}]})", true, false},
        LargeBodyCase{"FillerTwice", R"({"padding":"PAD","padding":"PAD","events":[]})", true, true},
        LargeBodyCase{"EventsMissing", R"({"padding":"PAD","destination":"U1"})", false, false},
        LargeBodyCase{"EventsObject", R"({"padding":"PAD","events":{}})", false, false},
        LargeBodyCase{"EventsString", R"({"padding":"PAD","events":"[]"})", false, false},
        LargeBodyCase{"EventsNull", R"({"padding":"PAD","events":null})", false, false},
        LargeBodyCase{"EventNotObject", R"({"padding":"PAD","events":[1]})", false, true},
        LargeBodyCase{"BadEvent", R"({"padding":"PAD","events":[{"type":"follow","timestamp":"1"}]})", false, true},
        LargeBodyCase{"BracketsInText", R"({"padding":"PAD","events":[{"type":"message","message":{"type":"text","text":"a]\"}[\\"}}]})", true, true},
        LargeBodyCase{"MismatchedBrackets", R"({"padding":"PAD","events":[{"type":"a"]}])", false, false},
        LargeBodyCase{"UnclosedEvents", R"({"padding":"PAD","events":[{"type":"a"})", false, false},
        LargeBodyCase{"BrokenEventInside", R"({"padding":"PAD","events":[{"type":"a",}]})", false, true},
        LargeBodyCase{"UnicodeInEvents", "{\"padding\":\"PAD\",\"events\":[{\"type\":\"message\",\"message\":{\"type\":\"text\",\"text\":\"營業\\u6642間😀\"}}]}", true, true},
        LargeBodyCase{"BadUtf8InEvents", "{\"padding\":\"PAD\",\"events\":[{\"type\":\"message\",\"message\":{\"type\":\"text\",\"text\":\"\xFF\"}}]}", false, true},
        LargeBodyCase{"TruncatedFiller", R"({"padding":"PAD)", false, false},
        LargeBodyCase{"TruncatedAfterEvents", R"({"padding":"PAD","events":[])", false, false},
        LargeBodyCase{"KeyWithoutValue", R"({"padding":"PAD","events"})", false, false},
        LargeBodyCase{"NumberKey", R"({"padding":"PAD",1:2,"events":[]})", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Deep nesting, in the skipped member and within the events, lands where Qt's
// own limit puts it.
TEST(LineWebhookLargeBodiesNesting, DeepNestingDecodesAsTheWholeDocumentDoes)
{
    // The values cluster around 64, 256 and 1024, where a depth counter or a limit is most likely
    // to be off by one. The brackets start two levels down in the filler and three down in the
    // events, so a depth of 1022 makes 1024 levels in one body and 1025 in the other.
    for (const int depth : {10, 63, 64, 65, 200, 255, 256, 257, 1022, 1023, 1024, 1025, 3000}) {
        // A depth of 3 gives [[[]]].
        const QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
        const QByteArray inFiller = withFiller(R"({"padding":["PAD",)") + nested + R"(],"events":[]})";
        EXPECT_EQ(decodedEncoded(inFiller), decodedWhole(inFiller)) << depth;
        // The key "deep" is outside the model, so its content plays no part in the decoded event;
        // the nesting alone decides whether the body is read.
        const QByteArray inEvents =
            withFiller(R"({"padding":"PAD","events":[{"type":"a","deep":)") + nested + "}]}";
        EXPECT_EQ(decodedEncoded(inEvents), decodedWhole(inEvents)) << depth;
    }
}

// Every byte of the part around the members changed to each of the bytes that
// matter to JSON, every end cut off: decode() agrees with the whole document
// each time.
TEST(LineWebhookLargeBodiesNesting, EveryChangedByteDecodesAsTheWholeDocumentDoes)
{
    // Ends with the opening quote of the filler string, and the next part begins with the closing
    // one, so both quotes are among the bytes that get changed. The pieces hold an escape,
    // numbers, nesting, and an escaped quote followed by a bracket inside a string.
    const QByteArray before = R"( {"destination":"U\u00e91","p":[1,-2.5,{"k":null}],"padding":")";
    const QByteArray after = "\"\n,\"events\":[" TEXT_EVENT R"(,{"type":"follow","x":"\"]"}]} )";
    const QByteArray filler(80 * 1024, 'y');
    // Besides JSON's own punctuation these include bytes that start or extend a number or an
    // escape, a NUL, a control character, and two bytes of broken UTF-8: \x80 continues nothing,
    // and \xC3 opens a sequence that the ASCII around it does not finish.
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', 'x', '0', '-', '.', 'e', 'u', '\0', '\x01', '\x80', '\xC3'};
    int decoded = 0;
    int checked = 0;
    const auto check = [&](const QByteArray &body) {
        const auto expected = decodedWhole(body);
        decoded += expected.has_value();
        ++checked;
        // Prints the two ends of the body alone, since the middle is 80 KB of the same letter.
        EXPECT_EQ(decodedEncoded(body), expected) << body.left(100).toStdString() << " … " << body.right(160).toStdString();
    };
    const QByteArray whole = before + filler + after;
    for (qsizetype i = 0; i < before.size() + after.size(); ++i) {
        // Steps over the filler, whose bytes are all alike. When i reaches before.size(), the
        // position jumps by filler.size() and lands on the closing quote, the first byte of the
        // second part.
        const qsizetype at = i < before.size() ? i : before.size() + filler.size() + (i - before.size());
        for (const char r : replacements) {
            // Writing the byte already there would check the unchanged body again.
            if (whole[at] == r)
                continue;
            QByteArray changed = whole;
            changed[at] = r;
            check(changed);
        }
        // Removing a byte shifts what follows, which a replacement cannot do; dropping a comma or
        // a quote joins its neighbours.
        check(QByteArray(whole).remove(at, 1));
        // Cuts inside the first part hold no filler, so they are short bodies, and the cut at 0 is
        // an empty one. The cut just before the final space loses nothing but whitespace.
        check(whole.left(at));
    }
    // Most changes break the body; some must not, or the comparison says little.
    EXPECT_GT(decoded, 50);
    // The other half of the balance: enough bodies must also be refused, or agreement would be
    // shown on valid input alone.
    EXPECT_GT(checked - decoded, 1000);
}

// ---- signatures -------------------------------------------------------------------

TEST(LineSignature, KnownVectors)
{
    // The secret written in Chinese makes its encoding to bytes matter, and the one with spaces
    // around it has a signature of its own, so trimming secrets would break that row.
    const struct
    {
        QByteArray body;
        QString secret;
        const char *signature;
    } cases[] = {
        // RFC 4231 test case 2.
        {"what do ya want for nothing?", QStringLiteral("Jefe"), "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM="},
        {"The quick brown fox jumps over the lazy dog", QStringLiteral("key"), "97yD9DBThCSxMpjmqm+xQ+9NWaFJRhdZl0edvC0aPNg="},
        {"", QStringLiteral("secret"), "+eCbF9zrQ17NDS+A+F4pi4Maiq1jl97fXJobaADURUp="},
        {R"({"destination":"U1","events":[]})", QStringLiteral("祕密"), "6PkHRcrMk9VAqjDi0gZi23Osv6LCDjijWa3gkTNwKKc="},
        {"", QStringLiteral(" secret "), "rfafHiPyIX1bkb9icnaz3QhoBY2QjxuxgENV14W6JJf="},
    };
    for (const auto &c : cases) {
        const QString expected = QString::fromLatin1(c.signature);
        EXPECT_EQ(LineSignature::compute(c.body, c.secret), expected) << c.signature;
        // An HMAC with SHA-256 has 32 bytes, and Base64 writes 4 characters for each 3 bytes
        // begun: 11 groups make 44. This guards the table against a mistyped vector.
        EXPECT_EQ(expected.size(), 44);
        EXPECT_TRUE(LineSignature::verify(c.body, c.secret, expected)) << c.signature;
    }
}

// Against Qt's HMAC, a separate implementation: keys shorter than, as long as
// and longer than SHA-256's block (a longer one is hashed first), and bodies
// around the block's edges.
TEST(LineSignature, AgreesWithAnotherHmacForEveryKeyLength)
{
    const qsizetype keyLengths[] = {0, 1, 31, 32, 63, 64, 65, 127, 128, 200};
    // SHA-256 appends at least 9 bytes of padding and length, so 55 bytes still fit a 64-byte
    // block while 56 spill into another. The key's block, hashed first, does not shift these
    // edges.
    const qsizetype bodyLengths[] = {0, 1, 55, 56, 63, 64, 65, 565, 10240};
    for (const qsizetype keyLength : keyLengths) {
        QString secret;
        // Plain ASCII letters, so that each character is one byte in UTF-8 and the key's length in
        // bytes is exactly keyLength.
        for (qsizetype i = 0; i < keyLength; ++i)
            secret.append(QChar(u'a' + char16_t(i % 26)));
        for (const qsizetype bodyLength : bodyLengths) {
            QByteArray body(bodyLength, Qt::Uninitialized);
            // The multiplier 7 shares no factor with 256, so any 256 consecutive positions hold
            // each byte value once. The longer bodies thus contain zeros and bytes above 127,
            // which would expose code that stops at a NUL or treats the body as text.
            for (qsizetype i = 0; i < bodyLength; ++i)
                body[i] = char(i * 7 + keyLength);
            const QString other = QString::fromLatin1(
                QMessageAuthenticationCode::hash(body, secret.toUtf8(), QCryptographicHash::Sha256).toBase64());
            // Covers the empty secret too: compute() gives a result for it, although verify()
            // refuses it in the next test.
            EXPECT_EQ(LineSignature::compute(body, secret), other) << keyLength << " " << bodyLength;
        }
    }
}

TEST(LineSignature, RejectsEverythingElse)
{
    const QByteArray body = fixture("TextMessageFromUser.json");
    const QString secret = QStringLiteral("8c5f6ca960809f4bdabe28c622ad6d46");
    const QString good = LineSignature::compute(body, secret);
    ASSERT_TRUE(LineSignature::verify(body, secret, good));

    QByteArray changed = body;
    // Flips one bit, the smallest change possible, in a byte well inside the body; the fixture
    // must be longer than ten bytes.
    changed[10] = char(changed[10] ^ 1);
    EXPECT_FALSE(LineSignature::verify(changed, secret, good));

    // The signature must match exactly, with no trimming or case folding. The shortened one lacks
    // just the closing "=" of the Base64 padding, so a comparison of leniently decoded bytes could
    // take it for the same.
    const QString rejected[] = {good + u'\n', u' ' + good, good.chopped(1), good.toLower(), good.toUpper(), QString()};
    for (const auto &signature : rejected)
        EXPECT_FALSE(LineSignature::verify(body, secret, signature)) << signature.toStdString();
    // No signature at all is a refusal, not a reason to skip the check.
    EXPECT_FALSE(LineSignature::verify(body, secret, std::nullopt));
    // The signature here is the right one for an empty secret and is refused all the same, so a
    // secret left unset cannot make requests pass.
    EXPECT_FALSE(LineSignature::verify(body, QString(), LineSignature::compute(body, QString())));
    EXPECT_FALSE(LineSignature::verify(body, secret + u' ', good));
}

} // namespace

// ---- each event's own text --------------------------------------------------------

namespace {

// Reads a single event without a body around it, to show that an event's text stands by itself.
// Nothing is returned both when the text does not parse and when the object is no event.
std::optional<LineEvent> eventOfText(const QByteArray &json)
{
    const auto object = Json::parseObject(json);
    if (!object)
        return std::nullopt;
    return LineEvent::fromJson(*object);
}

// Every fixture and a few odd but plain bodies: each event keeps exactly the
// bytes of its object in the body, and those bytes alone decode to the event.
TEST(LineWebhookEventTexts, PlainEventsKeepTheirBytesAsTheyCame)
{
    QList<QByteArray> bodies;
    for (const char *name : {"TextMessageFromUser.json", "MediaMessages.json", "FollowUnfollowPostback.json",
                             "GroupAndUnknownEvents.json"})
        bodies.append(fixture(name));
    // Whitespace around the punctuation, a destination after the events, unknown keys, and escapes
    // beside raw characters: re-encoding would change these bytes, so a match proves that they
    // were copied and not rebuilt.
    bodies.append(R"( { "events" : [ {"type":"message","unknown":{"a":[1,2.5,true,null]},)"
                  R"("message":{"type":"text","text":"中文 \"quoted\" \\ \/ \n \u00e9 é 👍"}} ,)"
                  "\n\t{\"type\":\"follow\",\"timestamp\":-12}] , \"destination\" : \"U0\" } ");
    for (const QByteArray &bytes : bodies) {
        const auto body = LineWebhookBody::decode(bytes);
        ASSERT_TRUE(body) << bytes.toStdString();
        // An empty list would pass the loop below without checking anything, which is why the
        // bodies here need at least one event.
        ASSERT_FALSE(body->events.isEmpty());
        // Moves past each match, so two equal events cannot both be found in the same place and
        // the texts must come in the order of the events.
        qsizetype searchFrom = 0;
        for (const LineEvent &event : body->events) {
            ASSERT_TRUE(event.origin) << bytes.toStdString();
            const QByteArray &json = event.origin->json;
            // A whole object of the body, in order.
            const qsizetype at = bytes.indexOf(json, searchFrom);
            ASSERT_GE(at, 0) << json.toStdString();
            searchFrom = at + json.size();
            EXPECT_TRUE(json.startsWith('{') && json.endsWith('}')) << json.toStdString();
            // As long as the event is unchanged, jsonText() hands back the kept bytes and does not
            // encode.
            EXPECT_EQ(event.jsonText(), json);
            const auto alone = eventOfText(json);
            ASSERT_TRUE(alone) << json.toStdString();
            EXPECT_TRUE(alone->sameFields(event)) << json.toStdString();
            // The origin holds the decoded event next to its bytes; the two must agree at the
            // start, before anything has been changed.
            EXPECT_TRUE(event.origin->event.sameFields(event));
        }
    }
}

// Holds a QByteArray where the tables above hold a pointer, so the body is passed to decode() as
// it is.
struct UnkeptCase
{
    const char *name;
    QByteArray body;
};

class LineWebhookUnkeptTexts : public ::testing::TestWithParam<UnkeptCase>
{
};

// Bodies Qt's parser reads but that are not plain JSON (or whose events array
// is not certainly the one Qt read): the events keep no text, and their text
// is encoded from the fields, a JSON object that decodes to the same event.
TEST_P(LineWebhookUnkeptTexts, EncodeTheEventInstead)
{
    const auto body = LineWebhookBody::decode(GetParam().body);
    ASSERT_TRUE(body);
    ASSERT_FALSE(body->events.isEmpty());
    for (const LineEvent &event : body->events) {
        EXPECT_FALSE(event.origin);
        const QByteArray json = event.jsonText();
        // The fallback is the compact encoding of the modelled fields, so unknown keys are missing
        // from it, unlike in a kept text.
        EXPECT_EQ(json, QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact));
        const auto again = eventOfText(json);
        ASSERT_TRUE(again) << json.toStdString();
        EXPECT_TRUE(again->sameFields(event)) << json.toStdString();
    }
}

// The odd form need not be in an event: in OddMemberElsewhere a raw tab in an unrelated member
// costs the event its text. Exponent still decodes, as 1e3 is the whole number 1000. In
// EventsTwice the bytes of either array could be taken for the one that was read, so neither is
// kept. The same forms leave the skim without a result in the large bodies above.
INSTANTIATE_TEST_SUITE_P(
    Bodies, LineWebhookUnkeptTexts,
    ::testing::Values(
        UnkeptCase{"RawTabInAString", "{\"events\":[{\"type\":\"message\",\"message\":{\"type\":\"text\",\"text\":\"a\tb\"}}]}"},
        UnkeptCase{"UnknownEscape", R"({"events":[{"type":"message","message":{"type":"text","text":"a\qb"}}]})"},
        UnkeptCase{"SurrogateEscapes", R"({"events":[{"type":"message","message":{"type":"text","text":"\ud83d\ude00"}}]})"},
        UnkeptCase{"Exponent", R"({"events":[{"type":"message","timestamp":1e3}]})"},
        UnkeptCase{"LeadingBom", "\xEF\xBB\xBF{\"events\":[{\"type\":\"follow\"}]}"},
        UnkeptCase{"EventsTwice", R"({"events":[{"type":"follow"}],"events":[{"type":"unfollow"}]})"},
        UnkeptCase{"EscapedKey", R"({"ev\u0065nts":[{"type":"follow"}]})"},
        UnkeptCase{"OddMemberElsewhere", "{\"x\":\"a\tb\",\"events\":[{\"type\":\"follow\"}]}"}),
    [](const ::testing::TestParamInfo<UnkeptCase> &info) { return std::string(info.param.name); });

// An event changed after its decoding no longer matches its text: its text is
// then encoded from what it is now.
TEST(LineWebhookEventTexts, AChangedEventIsEncodedAsItIsNow)
{
    auto body = LineWebhookBody::decode(fixture("TextMessageFromUser.json"));
    ASSERT_TRUE(body);
    // A copy that carries its origin along, so the changes below meet an event that still holds
    // its old bytes.
    LineEvent event = body->events.at(0);
    ASSERT_TRUE(event.origin);
    event.webhookEventId = QStringLiteral("another");
    // The origin is still there but no longer matches, so returning its bytes would bring back the
    // old identifier.
    const auto again = eventOfText(event.jsonText());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->webhookEventId, QStringLiteral("another"));
    EXPECT_TRUE(again->sameFields(event));
    event.message->text = QStringLiteral("改過");
    // A second change after a first encoding: the text must follow the fields at each call, so the
    // earlier result may not be reused. This one sits in the nested message, which shows that the
    // comparison looks below the event's own fields.
    EXPECT_EQ(eventOfText(event.jsonText())->text(), QStringLiteral("改過"));
}

} // namespace
