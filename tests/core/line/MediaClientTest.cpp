#include "core/line/MediaClient.h"

#include "Coro.h"
#include "LineStandIn.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::LineStandIn;
using TestSupport::StandInAnswer;
using TestSupport::StandInRequest;

namespace {

// Blocks until the coroutine has finished and unwraps only the outer result of runCoro. What is
// left is the client's own result, so callers still ask it for value() or error().
template<class T>
T run(QCoro::Task<T> task)
{
    return TestSupport::runCoro(std::move(task)).value();
}

// A literal that does not parse gives an empty object, so a typo here would surface as a client
// error and not as a parse failure.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

class MediaClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service.setRequireAuthorization(false);
        // Any query the configured address carries is replaced by the action.
        m_client = std::make_unique<MediaClient>(service.apiUrl().toString() + QStringLiteral("/v1/media?stale=1"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // usable client.
        ASSERT_TRUE(m_client->isAvailable());
    }

    // All actions share one path and differ only in the query, so the answer goes to whichever
    // call comes next.
    void answer(const StandInAnswer &a) { service.onNext("POST", QStringLiteral("/v1/media"), a); }
    // Before the first request the index is -1, for which value() returns a default-constructed
    // request.
    StandInRequest last() const { return service.requests().value(service.requestCount() - 1); }

    // Declared before the client, so it is destroyed after it and outlives its connections.
    LineStandIn service;
    std::unique_ptr<MediaClient> m_client;
};

TEST_F(MediaClientTest, RegisterSendsNoCredential)
{
    answer(StandInAnswer::json(200, object(R"({"ok":true,"storeId":"st_1","credential":"sec-xyz","quotaBytes":52428800})")));
    EXPECT_EQ(run(m_client->registerStore(QStringLiteral("小店"), QStringLiteral("@123abcd"))).value(),
              (MediaClient::Registered{QStringLiteral("st_1"), QStringLiteral("sec-xyz"), 52428800}));
    const StandInRequest r = last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.rawQuery, "a=register");
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.json(), (QJsonObject{{QStringLiteral("name"), QStringLiteral("小店")}, {QStringLiteral("basicId"), QStringLiteral("@123abcd")}}));
    EXPECT_TRUE(r.header("User-Agent").startsWith("Vorsk/"));

    // A fractional quota is read as 0, not rounded to 1, and does not make the registration fail.
    answer(StandInAnswer::json(200, object(R"({"ok":true,"storeId":"st_1","credential":"c","quotaBytes":1.5})")));
    EXPECT_EQ(run(m_client->registerStore(QStringLiteral("a"), QStringLiteral("b")))->quotaBytes, 0);
    // "ok": true is not enough: without a credential and a quota the answer becomes bad_response.
    answer(StandInAnswer::json(200, object(R"({"ok":true,"storeId":"st_1"})")));
    EXPECT_EQ(run(m_client->registerStore(QStringLiteral("a"), QStringLiteral("b"))).error(),
              (MediaError{QStringLiteral("bad_response"), QStringLiteral("圖片服務回應格式不正確")}));
}

TEST_F(MediaClientTest, UploadCarriesTheBytesAndTheCredentialOnlyInTheHeader)
{
    // Four bytes from the escapes and eight from " picture" make 12. They are not valid UTF-8, so
    // a detour through text would change the body compared below.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 picture", 12);
    answer(StandInAnswer::json(200, object(R"({"ok":true,"url":"https://img.example/a.jpg","key":"k1","width":640,"height":480})")));
    const auto uploaded = run(m_client->upload(jpeg, QByteArray("image/jpeg"), QStringLiteral("sec-xyz")));
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(*uploaded, (MediaClient::Uploaded{QStringLiteral("https://img.example/a.jpg"), QStringLiteral("k1"), jpeg.size(), 640, 480}))
        << "without \"bytes\" the size of the upload is reported";
    const StandInRequest r = last();
    EXPECT_EQ(r.rawQuery, "a=upload");
    EXPECT_EQ(r.body, jpeg);
    EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(r.header("Authorization"), "Bearer sec-xyz");
    EXPECT_FALSE(r.rawPath.contains("sec-xyz") || r.rawQuery.contains("sec-xyz"));

    // A size named by the service wins: 9 is reported although 3 bytes were sent. Missing
    // dimensions become 0, and an upload without a type goes out as application/octet-stream.
    answer(StandInAnswer::json(200, object(R"({"ok":true,"url":"u","key":"k","bytes":9})")));
    const auto plain = run(m_client->upload("raw", std::nullopt, QStringLiteral("c")));
    EXPECT_EQ(plain->bytes, 9);
    EXPECT_EQ(plain->width, 0);
    EXPECT_EQ(last().header("Content-Type"), "application/octet-stream");

    // Unlike the size or the dimensions, the key has no fallback, so its absence fails the whole
    // upload.
    answer(StandInAnswer::json(200, object(R"({"ok":true,"url":"u"})")));
    EXPECT_EQ(run(m_client->upload("raw", std::nullopt, QStringLiteral("c"))).error().code, QStringLiteral("bad_response"));
}

TEST_F(MediaClientTest, UsageListAndDelete)
{
    // The answer leaves out the second value of Usage, which then reads 0.
    answer(StandInAnswer::json(200, object(R"({"ok":true,"usedBytes":1024,"count":3,"status":"active"})")));
    EXPECT_EQ(run(m_client->usage(QStringLiteral("c"))).value(), (MediaClient::Usage{1024, 0, 3, QStringLiteral("active")}));
    EXPECT_EQ(last().rawQuery, "a=usage");
    EXPECT_EQ(last().body, "{}");

    // The second item has no key and is skipped; the third lacks only its size and stays with 0,
    // so three items give two.
    answer(StandInAnswer::json(200, object(R"({"ok":true,"items":[{"url":"https://i/1","key":"1","bytes":10},{"url":"https://i/2"},
        {"url":"https://i/3","key":"3"}]})")));
    EXPECT_EQ(run(m_client->list(QStringLiteral("c"))).value(),
              (QList<MediaClient::Item>{{QStringLiteral("https://i/1"), QStringLiteral("1"), 10}, {QStringLiteral("https://i/3"), QStringLiteral("3"), 0}}));
    // An element that is not an object empties the whole list, the well-formed first item
    // included. As with a missing "items", the result is still a success.
    answer(StandInAnswer::json(200, object(R"({"ok":true,"items":[{"url":"u","key":"k"},"x"]})")));
    EXPECT_TRUE(run(m_client->list(QStringLiteral("c"))).value().isEmpty());
    answer(StandInAnswer::json(200, object(R"({"ok":true})")));
    EXPECT_TRUE(run(m_client->list(QStringLiteral("c"))).value().isEmpty());

    answer(StandInAnswer::json(200, object(R"({"ok":true})")));
    EXPECT_TRUE(run(m_client->deleteItem(QStringLiteral("k1"), QStringLiteral("c"))));
    EXPECT_EQ(last().rawQuery, "a=delete");
    EXPECT_EQ(last().json(), (QJsonObject{{QStringLiteral("key"), QStringLiteral("k1")}}));
}

TEST_F(MediaClientTest, ErrorAnswers)
{
    // The service's own code and message are used when present; otherwise both are built from the
    // HTTP status, as in http_403. "ok" has to be the JSON value true, so the string "true" on a
    // 200 gives http_200, and a redirect is reported as http_302 instead of being followed.
    const struct
    {
        const char *name;
        StandInAnswer answer;
        MediaError expected;
    } cases[] = {
        {"ServiceCode", StandInAnswer::json(403, object(R"({"ok":false,"code":"quota_exceeded","error":"圖片空間已滿"})")),
         {QStringLiteral("quota_exceeded"), QStringLiteral("圖片空間已滿")}},
        {"NotJson", StandInAnswer::text(403, "Forbidden"), {QStringLiteral("http_403"), QStringLiteral("圖片服務發生錯誤（HTTP 403）")}},
        {"OkMissing", StandInAnswer::json(200, object(R"({"url":"u"})")), {QStringLiteral("http_200"), QStringLiteral("圖片服務發生錯誤（HTTP 200）")}},
        {"OkNotBoolean", StandInAnswer::json(200, object(R"({"ok":"true"})")), {QStringLiteral("http_200"), QStringLiteral("圖片服務發生錯誤（HTTP 200）")}},
        {"Redirect", StandInAnswer::empty(302).withHeader("Location", "https://elsewhere.example/"),
         {QStringLiteral("http_302"), QStringLiteral("圖片服務發生錯誤（HTTP 302）")}},
    };
    for (const auto &c : cases) {
        answer(c.answer);
        EXPECT_EQ(run(m_client->usage(QStringLiteral("c"))).error(), c.expected) << c.name;
    }
    answer(StandInAnswer::json(500, object(R"({"ok":true,"usedBytes":5})")));
    EXPECT_EQ(run(m_client->usage(QStringLiteral("c")))->usedBytes, 5) << "\"ok\": true wins whatever the status";

    // Standing, not once: Qt sends a request again by itself when a kept-alive
    // connection closes before any answer.
    service.on("POST", QStringLiteral("/v1/media"), StandInAnswer::drop());
    const auto dropped = run(m_client->usage(QStringLiteral("c")));
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().code, QStringLiteral("network"));
    // Only the start is compared; the text after the colon is left open.
    EXPECT_TRUE(dropped.error().message.startsWith(QStringLiteral("連不到圖片服務：")));
}

TEST(MediaClientEndpoint, UnavailableWithoutAUsableAddress)
{
    // Listening on port 0 obtains a free port, and closing it again leaves an address where
    // nothing should answer. The client still counts as available, since that judges the form of
    // the address and not whether it can be reached; the failure shows up as "network" on the
    // call.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/media").arg(closed.serverPort());
    closed.close();
    MediaClient offline(unreachable);
    EXPECT_TRUE(offline.isAvailable());
    EXPECT_EQ(run(offline.usage(QStringLiteral("c"))).error().code, QStringLiteral("network"));

    for (const char *endpoint : {"", "   ", "not a url", "/relative/path", "ftp://media.example/", "http://media.example/api"}) {
        MediaClient client(QString::fromUtf8(endpoint));
        EXPECT_FALSE(client.isAvailable()) << endpoint;
        const auto result = run(client.registerStore(QStringLiteral("a"), QStringLiteral("b")));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, QStringLiteral("unavailable")) << endpoint;
    }
    EXPECT_TRUE(MediaClient(QStringLiteral("https://media.example/api")).isAvailable());
    EXPECT_TRUE(MediaClient(QStringLiteral("http://localhost:8123/api")).isAvailable());
}

TEST(MediaClientUserAgent, VersionOrDev)
{
    // The version is global to the process, so it is put back at the end. The checks between are
    // EXPECT, not ASSERT, so a failure does not skip the restore.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(MediaClient::userAgent(), "Vorsk/dev");
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
    EXPECT_EQ(MediaClient::userAgent(), "Vorsk/1.4.2");
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace
