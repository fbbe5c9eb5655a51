#include "core/line/LineClient.h"
#include "core/line/RichMenuJSON.h"

#include "core/foundation/EventLog.h"

#include "Coro.h"
#include "LineStandIn.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::LineStandIn;
using TestSupport::StandInAnswer;
using TestSupport::StandInRequest;

namespace {

// value() unwraps what runCoro() returns, so a T that itself holds a value or an error still
// reaches the test whole.
template<class T>
T run(QCoro::Task<T> task)
{
    return TestSupport::runCoro(std::move(task)).value();
}

// A literal that does not parse gives an empty object rather than a failure, so a typo in a test's
// JSON would be served as {}.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The code is repeated in the message, so a test can tell which of several answers an error came
// from: status(400) carries "status 400".
StandInAnswer status(int code)
{
    return StandInAnswer::json(code, {{QStringLiteral("message"), QStringLiteral("status %1").arg(code)}});
}

// Members are destroyed in reverse order, so the client goes before the log it holds a raw pointer
// to, and the log before its directory.
class LineClientRichMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = std::make_unique<EventLog>(m_logDir.path());
        m_client = std::make_unique<LineClient>([] { return QStringLiteral("token"); }, line.endpoints(), m_log.get());
    }

    // With no request yet the index is -1, and value() then gives a default request instead of
    // reading out of bounds.
    StandInRequest last() const { return line.requests().value(line.requestCount() - 1); }

    LineStandIn line;
    QTemporaryDir m_logDir;
    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<LineClient> m_client;
};

// Validation yields nullopt for an accepted menu and a readable text for a refused one; creation
// yields the new ID or an error.
TEST_F(LineClientRichMenuTest, ValidateAndCreate)
{
    RichMenuDesign design;
    design.tabs.append(RichMenuTab{});
    const QJsonObject menu = RichMenuJSON::menu(design, 0, QStringLiteral("default"));

    EXPECT_EQ(run(m_client->richMenuValidate(menu)), std::nullopt);
    EXPECT_EQ(last().path, QStringLiteral("/v2/bot/richmenu/validate"));
    EXPECT_EQ(last().json(), menu);
    line.on("POST", QStringLiteral("/v2/bot/richmenu/validate"),
            StandInAnswer::json(400, object(R"({"message":"An invalid property was specified","details":[{"message":"must be specified","property":"areas"}]})")));
    // The text is the message, then "；" and "property：message" for the detail.
    EXPECT_EQ(run(m_client->richMenuValidate(menu)), QStringLiteral("An invalid property was specified；areas：must be specified"));

    line.onNext("POST", QStringLiteral("/v2/bot/richmenu"), StandInAnswer::json(200, object(R"({"richMenuId":"richmenu-88c05ef6921ae53f8b58a25f3a65faf7"})")));
    EXPECT_EQ(run(m_client->richMenuCreate(menu)).value(), QStringLiteral("richmenu-88c05ef6921ae53f8b58a25f3a65faf7"));
    EXPECT_EQ(last().json(), menu);
    // A 200 without a usable ID is still a failure: the key is missing, is a number, or the body
    // is no JSON. All three give the same error with status 0, which does not count as a network
    // error.
    for (const QByteArray &body : {QByteArray("{}"), QByteArray(R"({"richMenuId":5})"), QByteArray("not json")}) {
        line.onNext("POST", QStringLiteral("/v2/bot/richmenu"), StandInAnswer::text(200, body, "application/json"));
        const auto created = run(m_client->richMenuCreate(menu));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), (LineAPIError{0, QStringLiteral("LINE 沒有回傳選單編號"), QString()})) << body.constData();
        EXPECT_FALSE(created.error().isNetworkError());
    }
}

TEST_F(LineClientRichMenuTest, UploadGoesToTheDataHostUnchanged)
{
    // The length is explicit because the bytes contain NULs; without it the array would end after
    // the first 8 of the 16.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    EXPECT_TRUE(run(m_client->richMenuUploadImage(QStringLiteral("richmenu-1"), png, "image/png")));
    const StandInRequest r = last();
    EXPECT_EQ(r.host, StandInRequest::Host::Data);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/v2/bot/richmenu/richmenu-1/content"));
    EXPECT_EQ(r.body, png);
    EXPECT_EQ(r.header("Content-Type"), "image/png");
    // The time-out cannot be seen in a request that arrived, so prepare() is called directly to
    // read it.
    EXPECT_EQ(LineClient::prepare({.method = "POST", .path = r.path, .rawBody = png, .host = LineClient::Host::Data},
                                  line.dataUrl(), QStringLiteral("t"))
                  .request.transferTimeout(),
              LineClient::requestTimeoutMs)
        << "an upload keeps the ordinary time-out";
}

// Asking for the default has three outcomes: an ID, a success holding nullopt (404, or a 200
// without an ID), and an error such as 401.
TEST_F(LineClientRichMenuTest, DefaultMenu)
{
    const QString path = QStringLiteral("/v2/bot/user/all/richmenu");
    // These four answers are taken in this order by the four calls below.
    line.onNext("GET", path, StandInAnswer::json(200, object(R"({"richMenuId":"richmenu-2"})")));
    line.onNext("GET", path, status(404));
    line.onNext("GET", path, StandInAnswer::json(200, {}));
    line.onNext("GET", path, status(401));
    EXPECT_EQ(run(m_client->richMenuDefaultId()).value(), QStringLiteral("richmenu-2"));
    EXPECT_EQ(run(m_client->richMenuDefaultId()).value(), std::nullopt);
    EXPECT_EQ(run(m_client->richMenuDefaultId()).value(), std::nullopt);
    const auto refused = run(m_client->richMenuDefaultId());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().statusCode, 401);

    EXPECT_TRUE(run(m_client->richMenuSetDefault(QStringLiteral("richmenu-2"))));
    EXPECT_EQ(last().path, QStringLiteral("/v2/bot/user/all/richmenu/richmenu-2"));
    EXPECT_EQ(last().method, "POST");
    // The menu ID travels in the path, so the body stays empty.
    EXPECT_TRUE(last().body.isEmpty());

    EXPECT_TRUE(run(m_client->richMenuCancelDefault()));
    EXPECT_EQ(last().method, "DELETE");
    // Unlike deleting a menu or an alias, cancelling passes the 404 on as an error.
    line.on("DELETE", path, status(404));
    const auto cancel = run(m_client->richMenuCancelDefault());
    ASSERT_FALSE(cancel) << "cancelling a default that is not there fails";
    EXPECT_EQ(cancel.error().statusCode, 404);
}

// A 404 means the menu or alias is already gone, so deleting it again succeeds; 403 and 500 leave
// its state open and stay errors.
TEST_F(LineClientRichMenuTest, DeletionsTreatGoneAsDone)
{
    const struct
    {
        int status;
        bool succeeds;
    } cases[] = {{200, true}, {404, true}, {403, false}, {500, false}};
    for (const auto &c : cases) {
        line.onNext("DELETE", QStringLiteral("/v2/bot/richmenu/richmenu-9"), status(c.status));
        line.onNext("DELETE", QStringLiteral("/v2/bot/richmenu/alias/vk-a-b-tab0"), status(c.status));
        EXPECT_EQ(run(m_client->richMenuDelete(QStringLiteral("richmenu-9"))).hasValue(), c.succeeds) << c.status;
        EXPECT_EQ(run(m_client->richMenuDeleteAlias(QStringLiteral("vk-a-b-tab0"))).hasValue(), c.succeeds) << c.status;
    }
}

TEST_F(LineClientRichMenuTest, Listing)
{
    const QString path = QStringLiteral("/v2/bot/richmenu/list");
    line.onNext("GET", path, StandInAnswer::json(200, object(R"({"richmenus":[
        {"richMenuId":"richmenu-1","name":"vk:d1:0 春季","size":{"width":2500,"height":1686}},
        {"name":"no id"},
        {"richMenuId":"richmenu-3"}]})")));
    // The entry without an ID is dropped, while the one without a name stays with an empty name.
    EXPECT_EQ(run(m_client->richMenuList()).value(),
              (QList<LineRichMenuSummary>{{QStringLiteral("richmenu-1"), QStringLiteral("vk:d1:0 春季")}, {QStringLiteral("richmenu-3"), QString()}}));
    // A list element that is no object empties the whole result, even though "a" beside it is
    // valid. None of these bodies turns the call into an error.
    for (const QByteArray &body : {QByteArray(R"({"richmenus":[{"richMenuId":"a"},3]})"), QByteArray("{}"), QByteArray("[]")}) {
        line.onNext("GET", path, StandInAnswer::text(200, body, "application/json"));
        EXPECT_TRUE(run(m_client->richMenuList()).value().isEmpty()) << body.constData();
    }
}

// Setting an alias first tries to update it and falls back to creating it after 400 or 404. Other
// failures, 409 among them, are returned without a second request.
TEST_F(LineClientRichMenuTest, SetAliasCreatesWhenMissing)
{
    const QString update = QStringLiteral("/v2/bot/richmenu/alias/vk-shop-d1-tab0");
    const QString create = QStringLiteral("/v2/bot/richmenu/alias");
    const struct
    {
        int firstStatus;
        bool creates;
        bool succeeds;
    } cases[] = {{200, false, true}, {400, true, true}, {404, true, true}, {409, false, false}, {500, false, false}};
    for (const auto &c : cases) {
        // Earlier cases must not count towards the request totals checked below.
        line.clearRequests();
        line.onNext("POST", update, status(c.firstStatus));
        const auto result = run(m_client->richMenuSetAlias(QStringLiteral("vk-shop-d1-tab0"), QStringLiteral("richmenu-5")));
        EXPECT_EQ(result.hasValue(), c.succeeds) << c.firstStatus;
        const auto first = line.requestsTo("POST", update);
        ASSERT_EQ(first.size(), 1);
        EXPECT_EQ(first[0].json(), (QJsonObject{{QStringLiteral("richMenuId"), QStringLiteral("richmenu-5")}}));
        const auto created = line.requestsTo("POST", create);
        ASSERT_EQ(created.size(), c.creates ? 1 : 0) << c.firstStatus;
        if (c.creates) {
            EXPECT_EQ(created[0].json(), (QJsonObject{{QStringLiteral("richMenuAliasId"), QStringLiteral("vk-shop-d1-tab0")},
                                                      {QStringLiteral("richMenuId"), QStringLiteral("richmenu-5")}}));
        }
    }
    // When both steps fail, the caller gets the error of the create step: 400 here, not the 404
    // that led to it.
    line.onNext("POST", update, status(404));
    line.onNext("POST", create, status(400));
    const auto failed = run(m_client->richMenuSetAlias(QStringLiteral("vk-shop-d1-tab0"), QStringLiteral("richmenu-5")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().statusCode, 400);
    EXPECT_EQ(failed.error().message, QStringLiteral("status 400"));
}

} // namespace
