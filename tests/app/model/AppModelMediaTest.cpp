// The content-deck and image-space operations of the application model, against
// a stand-in image service and the LINE stand-in.
#include "ModelFixture.h"

#include "LineStandIn.h"

#include "core/richmenu/ContentDeck.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::runCoro;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

const QString mediaPath = QStringLiteral("/v1/media");

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// A JPEG whose EXIF block says the camera was held sideways (orientation 6) and
// records where the photo was taken (a GPS block with a latitude reference).
QByteArray sidewaysPhotoWithLocation(const QImage &image)
{
    const QByteArray jpeg = encode(image, "jpeg");
    QByteArray tiff("II*\0\x08\0\0\0", 8);                  // little-endian header, first IFD at 8
    tiff += QByteArray("\x02\0", 2);                          // two entries
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12); // orientation 6
    tiff += QByteArray("\x25\x88\x04\0\x01\0\0\0\x26\0\0\0", 12); // GPS IFD at 38
    tiff += QByteArray("\0\0\0\0", 4);                        // no next IFD
    tiff += QByteArray("\x01\0", 2);                          // GPS IFD: one entry
    tiff += QByteArray("\x01\0\x02\0\x02\0\0\0N\0\0\0", 12);  // GPSLatitudeRef "N"
    tiff += QByteArray("\0\0\0\0", 4);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

class AppModelMediaTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        media.setRequireAuthorization(false);
        GlobalSettings global = quietGlobal();
        global.imageHostingURL = media.apiUrl().toString() + mediaPath;
        writeGlobal(global);
        m_account = uniqueAccount(QStringLiteral("咖啡小館"));
        storeCredentials(m_account, QStringLiteral("secret"), QStringLiteral("token"));
        writeRegistry({m_account});
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        start(o);
        ASSERT_TRUE(waitUntil([&] { return rt().hasCredentials(); }, 10000));
    }

    AccountRuntime &rt() const { return *model().runtime(m_account.id); }

    void pair() { ASSERT_TRUE(rt().keychain().set(QStringLiteral("cred-1"), KeychainStore::Key::MediaCredential).hasValue()); }

    void answer(const char *json) { media.onNext("POST", mediaPath, StandInAnswer::json(200, object(json))); }

    TestSupport::LineStandIn line;
    TestSupport::LineStandIn media;
    LineAccount m_account;
};

TEST_F(AppModelMediaTest, UploadsAreReencodedUprightWithoutMetadata)
{
    // Not enabled yet: nothing is sent.
    const QString photo = path(QStringLiteral("photo.JPG"));
    QImage landscape(64, 32, QImage::Format_RGB32);
    landscape.fill(QColor(200, 60, 20));
    writeFile(photo, sidewaysPhotoWithLocation(landscape));
    const auto unpaired = runCoro(model().uploadMediaImage(photo));
    ASSERT_TRUE(unpaired.has_value());
    ASSERT_FALSE(unpaired->hasValue());
    EXPECT_EQ(unpaired->error().code, QStringLiteral("not_paired"));
    EXPECT_EQ(unpaired->error().message, QStringLiteral("請先開通圖片空間"));
    EXPECT_EQ(media.requestCount(), 0);

    pair();
    answer(R"({"ok":true,"url":"https://img.example/a.jpg","key":"k1","bytes":1536,"width":32,"height":64})");
    answer(R"({"ok":true,"usedBytes":1536,"quotaBytes":52428800,"count":1,"status":"active"})");
    const auto before = logSnapshot();
    const auto uploaded = runCoro(model().uploadMediaImage(photo));
    ASSERT_TRUE(uploaded.has_value());
    ASSERT_TRUE(uploaded->hasValue()) << uploaded->error().message.toStdString();
    EXPECT_EQ(uploaded->value(), QStringLiteral("https://img.example/a.jpg"));

    const auto sent = media.requests().first();
    EXPECT_EQ(sent.rawQuery, "a=upload");
    EXPECT_EQ(sent.header("Content-Type"), "image/jpeg");
    EXPECT_FALSE(sent.body.contains("Exif"));
    const QImage received = QImage::fromData(sent.body);
    EXPECT_EQ(received.size(), QSize(32, 64)) << "the orientation is applied to the pixels";

    rt().reloadRichMenus();
    ASSERT_EQ(rt().mediaAssets().size(), 1);
    EXPECT_EQ(rt().mediaAssets().first().key, QStringLiteral("k1"));
    EXPECT_EQ(rt().settings().media.imageCount, 1);
    EXPECT_EQ(rt().savedSettings().media.usedBytes, 1536);
    EXPECT_EQ(messagesSince(before, QStringLiteral("media")),
              QStringList{QStringLiteral("[咖啡小館] 上傳圖片 k1（1 KB）")});

    // A picture with transparency stays PNG, whatever the file is called.
    QImage clear(10, 10, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString png = path(QStringLiteral("badge.jpeg"));
    writeFile(png, encode(clear, "png"));
    answer(R"({"ok":true,"url":"https://img.example/b.png","key":"k2","bytes":1000})");
    answer(R"({"ok":true,"usedBytes":2536,"quotaBytes":52428800,"count":2})");
    ASSERT_TRUE(runCoro(model().uploadMediaImage(png))->hasValue());
    EXPECT_EQ(media.requests().at(2).header("Content-Type"), "image/png");

    // A file that is no picture is not sent.
    const QString text = path(QStringLiteral("notes.png"));
    writeFile(text, "not a picture");
    const int sentSoFar = media.requestCount();
    const auto refused = runCoro(model().uploadMediaImage(text));
    ASSERT_FALSE(refused->hasValue());
    EXPECT_EQ(media.requestCount(), sentSoFar);
}

TEST_F(AppModelMediaTest, DeletingAPictureTheServiceNoLongerHasRemovesTheRecord)
{
    pair();
    ASSERT_TRUE(rt().store()
                    ->saveMediaAsset(MediaAsset{QStringLiteral("https://img.example/a.jpg"), QStringLiteral("k1"), 10, 1, 1,
                                                QDateTime::currentDateTimeUtc()})
                    .hasValue());
    rt().reloadRichMenus();
    const MediaAsset asset = rt().mediaAssets().first();

    media.onNext("POST", mediaPath, StandInAnswer::json(500, object(R"({"ok":false,"code":"busy","error":"稍後再試"})")));
    const auto failed = runCoro(model().deleteMediaAsset(asset));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->has_value());
    rt().reloadRichMenus();
    EXPECT_EQ(rt().mediaAssets().size(), 1);

    media.onNext("POST", mediaPath, StandInAnswer::json(404, object(R"({"ok":false,"code":"not_found","error":"找不到"})")));
    answer(R"({"ok":true,"usedBytes":0,"quotaBytes":52428800,"count":0})");
    const auto deleted = runCoro(model().deleteMediaAsset(asset));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, std::nullopt);
    rt().reloadRichMenus();
    EXPECT_TRUE(rt().mediaAssets().isEmpty());
    EXPECT_EQ(media.requests().last().rawQuery, "a=usage");
}

TEST_F(AppModelMediaTest, RegisteringTwiceQuicklyRegistersOnce)
{
    forgetCredentialsAfterwards(m_account.keychainPrefix());
    media.onNext("POST", mediaPath,
                 StandInAnswer::json(200, object(R"({"ok":true,"storeId":"st_1","credential":"sec","quotaBytes":52428800})"))
                     .heldBack());
    answer(R"({"ok":true,"usedBytes":0,"quotaBytes":52428800,"count":0})");
    bool firstDone = false;
    auto first = [&]() -> QCoro::Task<> {
        co_await model().enableMediaSpace();
        firstDone = true;
    }();
    ASSERT_TRUE(waitUntil([&] { return media.heldCount() == 1; }));
    EXPECT_TRUE(model().mediaEnabling());
    EXPECT_TRUE(runCoro(model().enableMediaSpace())); // returns at once
    media.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return firstDone; }, 10000));
    EXPECT_FALSE(model().mediaEnabling());
    EXPECT_EQ(model().mediaError(), std::nullopt);
    EXPECT_EQ(media.requests().size(), 2);
    EXPECT_EQ(media.requests().first().json().value(QStringLiteral("name")).toString(), QStringLiteral("咖啡小館"));
    EXPECT_EQ(rt().keychain().get(KeychainStore::Key::MediaCredential), QStringLiteral("sec"));
    EXPECT_EQ(rt().settings().media.storeId, QStringLiteral("st_1"));
    EXPECT_EQ(rt().savedSettings().media.quotaBytes, 52428800);
    EXPECT_TRUE(rt().settings().media.checkedAt.has_value());
}

TEST_F(AppModelMediaTest, UsagesAndLinesCheckOfADeck)
{
    ContentDeck list;
    list.name = QStringLiteral("本月菜單");
    list.kind = DeckKind::List;
    list.pageSize = 5;
    for (int i = 0; i < 12; ++i) {
        ContentItem item;
        item.title = QStringLiteral("品項 %1").arg(i + 1);
        item.imageURL = i == 0 ? QStringLiteral("https://img.example/a.jpg") : QString();
        list.items.append(item);
    }
    ContentDeck other;
    other.name = QStringLiteral("活動");
    other.kind = DeckKind::Carousel;
    ContentItem card;
    card.title = QStringLiteral("週年慶");
    ContentButton button;
    button.title = QStringLiteral("看菜單");
    button.action.kind = RichMenuActionKind::Reply;
    button.action.deckId = list.id;
    card.buttons.append(button);
    other.items.append(card);
    // A button of the deck itself that names it is not a use elsewhere.
    list.items[1].buttons.append(button);
    ASSERT_TRUE(rt().store()->saveContentDeck(list).hasValue());
    ASSERT_TRUE(rt().store()->saveContentDeck(other).hasValue());
    RichMenuDesign design;
    design.name = QStringLiteral("主選單");
    RichMenuArea area;
    area.title = QStringLiteral("菜單");
    area.action.kind = RichMenuActionKind::Message; // the kind does not matter
    area.action.deckId = list.id;
    design.tabs = {RichMenuTab{.areas = {area}}};
    ASSERT_TRUE(rt().store()->saveRichMenu(design).hasValue());
    rt().reloadRichMenus();

    EXPECT_EQ(model().deckUsages(list.id),
              (QStringList{QStringLiteral("選單「主選單」的「菜單」"), QStringLiteral("內容組「活動」的「看菜單」按鈕")}));
    EXPECT_EQ(model().mediaUsages(QStringLiteral("https://img.example/a.jpg")),
              QStringList{QStringLiteral("「本月菜單」的「品項 1」")});

    // Twelve entries of five a page: three batches of one message each.
    const auto passed = runCoro(model().validateContentDeck(list));
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(*passed, std::nullopt);
    const auto checks = line.requestsTo("POST", QStringLiteral("/v2/bot/message/validate/reply"));
    ASSERT_EQ(checks.size(), 3);
    for (const auto &check : checks)
        EXPECT_EQ(check.json().value(QStringLiteral("messages")).toArray().size(), 1);

    ContentDeck broken = list;
    broken.items.clear();
    const auto findings = runCoro(model().validateContentDeck(broken));
    ASSERT_TRUE(findings.has_value());
    EXPECT_EQ(*findings, broken.issues().join(u'\n'));
    EXPECT_EQ(line.requestsTo("POST", QStringLiteral("/v2/bot/message/validate/reply")).size(), 3);
}

} // namespace
