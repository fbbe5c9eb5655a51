// The content-deck and image-space operations of the application model, against
// a stand-in image service and the LINE stand-in.
#include "ImageSpaceFixture.h"
#include "app/model/Settled.h"

#include "Pictures.h"
#include "QueueHold.h"

#include "core/richmenu/ContentDeck.h"

#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

using namespace Ostrel;
using OstrelApp::AppModel;
using TestSupport::encodePicture;
using TestSupport::QueueHold;
using TestSupport::runCoro;
using TestSupport::sidewaysPhotoWithLocation;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

// The image space's stand-in and pairing come from the shared fixture.
using AppModelMediaTest = TestSupport::ImageSpaceFixture;

TEST_F(AppModelMediaTest, UploadsAreReencodedUprightWithoutMetadata)
{
    // Not enabled yet: nothing is sent.
    const QString photo = path(QStringLiteral("photo.JPG"));
    // The pixels are stored 64 by 32 and the file's orientation turns them, so an upright result
    // must measure 32 by 64.
    QImage landscape(64, 32, QImage::Format_RGB32);
    landscape.fill(QColor(200, 60, 20));
    landscape.setText(QStringLiteral("Description"), QStringLiteral("taken at 25.0330N 121.5654E"));
    writeFile(photo, sidewaysPhotoWithLocation(landscape));
    // Without this check the later tests for absent metadata would also pass on a file that never
    // had any.
    ASSERT_FALSE(QImage(photo).text(QStringLiteral("Description")).isEmpty()) << "the file carries a comment";
    // runCoro() wraps the result once more: the outer optional tells whether the coroutine
    // finished, the inner value whether the upload succeeded.
    const auto unpaired = runCoro(model().uploadMediaImage(photo));
    ASSERT_TRUE(unpaired.has_value());
    ASSERT_FALSE(unpaired->hasValue());
    EXPECT_EQ(unpaired->error().code, QStringLiteral("not_paired"));
    EXPECT_EQ(unpaired->error().message, QStringLiteral("請先開通圖片空間"));
    EXPECT_EQ(media.requestCount(), 0);

    pair();
    // An upload started for an account that has gone sends nothing.
    const auto gone = runCoro(model().uploadMediaImage(photo, QStringLiteral("no-such-account")));
    ASSERT_TRUE(gone.has_value());
    ASSERT_FALSE(gone->hasValue());
    EXPECT_EQ(gone->error().code, QStringLiteral("gone"));
    EXPECT_EQ(media.requestCount(), 0);

    // The answers are used in order: the first goes to the upload, the second to the usage reading
    // that follows a recorded upload. The figures checked in the settings below come from the
    // second.
    answer(R"({"ok":true,"url":"https://img.example/a.jpg","key":"k1","bytes":1536,"width":32,"height":64})");
    answer(R"({"ok":true,"usedBytes":1536,"quotaBytes":52428800,"count":1,"status":"active"})");
    const auto before = logSnapshot();
    const auto uploaded = runCoro(model().uploadMediaImage(photo, model().current().accountId()));
    ASSERT_TRUE(uploaded.has_value());
    ASSERT_TRUE(uploaded->hasValue()) << uploaded->error().message.toStdString();
    EXPECT_EQ(uploaded->value(), QStringLiteral("https://img.example/a.jpg"));

    const auto sent = media.requests().first();
    EXPECT_EQ(sent.rawQuery, "a=upload");
    EXPECT_EQ(sent.header("Content-Type"), "image/jpeg");
    // A JPEG carries its orientation and location in a block that begins with the word Exif, so
    // its absence from the raw bytes shows that the block was not copied.
    EXPECT_FALSE(sent.body.contains("Exif"));
    EXPECT_FALSE(sent.body.contains("25.0330N"));
    const QImage received = QImage::fromData(sent.body);
    EXPECT_EQ(received.size(), QSize(32, 64)) << "the orientation is applied to the pixels";
    EXPECT_EQ(received.textKeys(), QStringList());

    // The list of pictures is reloaded together with the rich menus, and the reload has to settle
    // before the list can be read.
    rt().reloadRichMenus();
    EXPECT_TRUE(TestSupport::settled(rt()));
    ASSERT_EQ(rt().mediaAssets().size(), 1);
    EXPECT_EQ(rt().mediaAssets().first().key, QStringLiteral("k1"));
    EXPECT_EQ(rt().settings().media.imageCount, 1);
    // savedSettings() is checked beside settings(), so the usage must have reached the stored
    // settings and not just the ones in use.
    EXPECT_EQ(rt().savedSettings().media.usedBytes, 1536);
    // The size is cut down to whole kilobytes: 1536 bytes are logged as 1 KB, and the 1000 bytes
    // of the second picture as 0 KB.
    EXPECT_EQ(messagesSince(before, QStringLiteral("media")),
              QStringList{QStringLiteral("[咖啡小館] 上傳圖片 k1（1 KB）")});

    // A picture with transparency stays PNG, whatever the file is called, and
    // its text chunks (an editor's XMP with the place) stay behind.
    QImage clear(10, 10, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    clear.setText(QStringLiteral("XML:com.adobe.xmp"), QStringLiteral("<exif:GPSLatitude>25,1.98N</exif:GPSLatitude>"));
    // The name says JPEG while the content is a PNG, so a type taken from the file name would show
    // up in the Content-Type below.
    const QString png = path(QStringLiteral("badge.jpeg"));
    writeFile(png, encodePicture(clear, "png"));
    ASSERT_FALSE(QImage(png).text(QStringLiteral("XML:com.adobe.xmp")).isEmpty()) << "the file carries the XMP";
    answer(R"({"ok":true,"url":"https://img.example/b.png","key":"k2","bytes":1000})");
    answer(R"({"ok":true,"usedBytes":2536,"quotaBytes":52428800,"count":2})");
    const auto beforeSecond = logSnapshot();
    ASSERT_TRUE(runCoro(model().uploadMediaImage(png))->hasValue());
    // Index 2, because the first upload and its usage reading are requests 0 and 1.
    const auto sentPng = media.requests().at(2);
    EXPECT_EQ(sentPng.header("Content-Type"), "image/png");
    EXPECT_FALSE(sentPng.body.contains("GPSLatitude"));
    EXPECT_EQ(QImage::fromData(sentPng.body, "PNG").textKeys(), QStringList());
    EXPECT_EQ(messagesSince(beforeSecond, QStringLiteral("media")),
              QStringList{QStringLiteral("[咖啡小館] 上傳圖片 k2（0 KB）")});

    // A file that is no picture is not sent.
    const QString text = path(QStringLiteral("notes.png"));
    writeFile(text, "not a picture");
    // Earlier uploads have already been counted, so the refusal is measured against the count at
    // this point and not against zero.
    const int sentSoFar = media.requestCount();
    const auto refused = runCoro(model().uploadMediaImage(text));
    ASSERT_FALSE(refused->hasValue());
    EXPECT_EQ(media.requestCount(), sentSoFar);
}

// A picture of noise, which no encoder shrinks much.
QImage noise(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    // A fixed seed gives the same picture on each run, so the file sizes the tests depend on do
    // not vary.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // Each pixel is written as one 32-bit word, so the format passed in must be a 32-bit one
        // such as RGB32 or ARGB32.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        // For ARGB32 one alpha bit is forced on, so the alpha varies but no pixel is wholly
        // transparent; for other formats the top byte is filled with ones.
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | (format == QImage::Format_ARGB32 ? 0x20000000u : 0xFF000000u);
    }
    return image;
}

// Two pictures too large as PNG part ways by transparency: the opaque one may change to JPEG and
// is sent, the other has to keep its alpha and is refused before any request.
TEST_F(AppModelMediaTest, APictureThatGrowsPastLinesLimitIsCompressedFurtherOrRefused)
{
    pair();
    constexpr qsizetype limit = 10 * 1024 * 1024;
    // An opaque PNG, which written afresh as a PNG is larger than LINE takes.
    const QString photo = path(QStringLiteral("noise.png"));
    // 2000 by 2000 pixels with three random bytes each are 12,000,000 bytes, above the limit of
    // 10,485,760, and noise leaves PNG's compression next to nothing to save.
    writeFile(photo, encodePicture(noise(2000, 2000, QImage::Format_RGB32), "png"));
    ASSERT_GT(QFileInfo(photo).size(), limit) << "the picture must come out past the limit";
    answer(R"({"ok":true,"url":"https://img.example/n.jpg","key":"k3","bytes":1000})");
    answer(R"({"ok":true,"usedBytes":1000,"quotaBytes":52428800,"count":1})");
    const auto uploaded = runCoro(model().uploadMediaImage(photo));
    ASSERT_TRUE(uploaded && uploaded->hasValue());
    const auto sent = media.requestsTo("POST", mediaPath).first();
    EXPECT_EQ(sent.header("Content-Type"), "image/jpeg");
    EXPECT_LE(sent.body.size(), limit);
    // The size in pixels is unchanged, so the bytes were saved by the encoding and not by scaling
    // the picture down.
    EXPECT_EQ(QImage::fromData(sent.body).size(), QSize(2000, 2000));

    // One that needs its transparency cannot become a JPEG: refused with the
    // reason, and nothing is sent.
    const QString clear = path(QStringLiteral("clear.png"));
    // 1800 by 1800 pixels with four bytes each are 12,960,000 bytes before compression, so this
    // one passes the limit with fewer pixels than the opaque picture.
    writeFile(clear, encodePicture(noise(1800, 1800, QImage::Format_ARGB32), "png"));
    const int sentSoFar = media.requestCount();
    const auto refused = runCoro(model().uploadMediaImage(clear));
    ASSERT_TRUE(refused && !refused->hasValue());
    EXPECT_EQ(refused->error().code, QStringLiteral("too_large"));
    EXPECT_EQ(refused->error().message,
              QStringLiteral("這張圖片重新存檔後超過 10 MB，LINE 不接受。請先縮小圖片（或去掉透明背景）再上傳。"));
    EXPECT_EQ(media.requestCount(), sentSoFar);
}

// Two failures of the host are told apart: after a 500 the picture may still be there, so the
// record stays; after a 404 not_found it is gone already, so the deletion counts as done.
TEST_F(AppModelMediaTest, DeletingAPictureTheServiceNoLongerHasRemovesTheRecord)
{
    pair();
    // The record is written straight into the store, which needs no upload, but the runtime's list
    // shows it only after the reload below.
    ASSERT_TRUE(rt().store()
                    ->saveMediaAsset(MediaAsset{QStringLiteral("https://img.example/a.jpg"), QStringLiteral("k1"), 10, 1, 1,
                                                QDateTime::currentDateTimeUtc()})
                    .hasValue());
    rt().reloadRichMenus();
    EXPECT_TRUE(TestSupport::settled(rt()));
    const MediaAsset asset = rt().mediaAssets().first();

    media.onNext("POST", mediaPath, StandInAnswer::json(500, object(R"({"ok":false,"code":"busy","error":"稍後再試"})")));
    const auto failed = runCoro(model().deleteMediaAsset(asset));
    ASSERT_TRUE(failed.has_value());
    // The inner optional holds the error text, so a value here means that the deletion failed.
    EXPECT_TRUE(failed->has_value());
    // Reading the list afresh from the store shows that the record itself survived, not just the
    // copy in memory.
    rt().reloadRichMenus();
    EXPECT_TRUE(TestSupport::settled(rt()));
    EXPECT_EQ(rt().mediaAssets().size(), 1);

    media.onNext("POST", mediaPath, StandInAnswer::json(404, object(R"({"ok":false,"code":"not_found","error":"找不到"})")));
    // A deletion that counts as done is followed by a usage reading, which takes this answer. The
    // failed one above has no such answer staged.
    answer(R"({"ok":true,"usedBytes":0,"quotaBytes":52428800,"count":0})");
    const auto deleted = runCoro(model().deleteMediaAsset(asset));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, std::nullopt);
    rt().reloadRichMenus();
    EXPECT_TRUE(TestSupport::settled(rt()));
    EXPECT_TRUE(rt().mediaAssets().isEmpty());
    EXPECT_EQ(media.requests().last().rawQuery, "a=usage");
}

// The processor's transaction may hold the account's database at any time:
// an upload's record and a deletion's wait for it on the account's writer
// while the window goes on, and each ends once the list shows it. A record
// the database refuses takes the picture back from the host and says why.
TEST_F(AppModelMediaTest, TheImageSpacesRecordsWaitForABusyDatabaseOffTheGuiThread)
{
    pair();
    const QString photo = path(QStringLiteral("menu.png"));
    writeFile(photo, encodePicture(noise(40, 30, QImage::Format_RGB32), "png"));
    {
        SCOPED_TRACE("an upload");
        answer(R"({"ok":true,"url":"https://img.example/h.png","key":"k9","bytes":2048,"width":40,"height":30})");
        answer(R"({"ok":true,"usedBytes":2048,"quotaBytes":52428800,"count":1})");
        const int sent = media.requestCount();
        // Held through a pointer so that the test can let the database go in the middle of the
        // block, with the upload still under way.
        auto hold = std::make_unique<QueueHold>(*rt().store());
        // A QCoro task starts running when it is called, so the upload is already on its way here.
        // The task is kept to look at its state before it is awaited.
        QCoro::Task<Expected<QString, MediaError>> uploading = model().uploadMediaImage(photo, m_account.id);
        // Once the host has the picture, what remains is the record, and that needs the database
        // being held.
        ASSERT_TRUE(waitUntil([&] { return media.requestCount() == sent + 1; }));
        EXPECT_TRUE(hold->eventsRunWhileHeld(&model())) << "the GUI thread waited for the database";
        EXPECT_FALSE(uploading.isReady());
        // The hold has to end before the task is awaited, since the upload cannot finish while its
        // record is waiting.
        hold.reset();
        const auto uploaded = runCoro(std::move(uploading), 20000);
        ASSERT_TRUE(uploaded && uploaded->hasValue());
        // No reload is asked for here, unlike in the tests above: the upload brings the list up to
        // date before it ends.
        ASSERT_EQ(rt().mediaAssets().size(), 1) << "the upload ends once the list shows it";
        EXPECT_EQ(rt().mediaAssets().first().key, QStringLiteral("k9"));
    }
    {
        SCOPED_TRACE("a deletion");
        // A copy, because the deletion empties the list that the entry comes from.
        const MediaAsset asset = rt().mediaAssets().first();
        // The first answer is for the deletion, the second for the usage reading after it.
        answer(R"({"ok":true})");
        answer(R"({"ok":true,"usedBytes":0,"quotaBytes":52428800,"count":0})");
        const int sent = media.requestCount();
        auto hold = std::make_unique<QueueHold>(*rt().store());
        QCoro::Task<std::optional<QString>> deleting = model().deleteMediaAsset(asset, m_account.id);
        ASSERT_TRUE(waitUntil([&] { return media.requestCount() == sent + 1; }));
        EXPECT_TRUE(hold->eventsRunWhileHeld(&model())) << "the GUI thread waited for the database";
        EXPECT_FALSE(deleting.isReady());
        hold.reset();
        const auto deleted = runCoro(std::move(deleting), 20000);
        ASSERT_TRUE(deleted.has_value());
        EXPECT_EQ(*deleted, std::nullopt);
        EXPECT_TRUE(rt().mediaAssets().isEmpty());
    }
    {
        SCOPED_TRACE("a record the database refuses");
        // The trigger makes each later insert into the table fail while the table stays readable.
        // It is not dropped again, so this block has to come last in the test.
        ASSERT_TRUE(rt().store()->dbQueue().write([](SqlConnection &db) {
            db.execute(QStringLiteral(
                "CREATE TRIGGER refuse_asset BEFORE INSERT ON media_asset BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        }));
        // The first answer is for the upload, the second for the deletion that takes it back. No
        // usage is staged, as an upload that was not recorded does not read it.
        answer(R"({"ok":true,"url":"https://img.example/r.png","key":"k10","bytes":2048})");
        answer(R"({"ok":true})");
        const int sent = media.requestCount();
        const auto refused = runCoro(model().uploadMediaImage(photo, m_account.id), 20000);
        ASSERT_TRUE(refused && !refused->hasValue());
        EXPECT_EQ(refused->error().code, QStringLiteral("not_recorded"));
        EXPECT_TRUE(refused->error().message.startsWith(QStringLiteral("圖片沒能記進圖片空間的清單")))
            << refused->error().message.toStdString();
        EXPECT_FALSE(refused->error().message.contains(QStringLiteral("disk full"))) << "SQLite's text is for the log";
        // Cuts off the requests of the two blocks before, so index 0 is this upload and index 1
        // its deletion.
        const auto requests = media.requests().mid(sent);
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests.at(1).rawQuery, "a=delete");
        EXPECT_EQ(requests.at(1).json().value(QStringLiteral("key")).toString(), QStringLiteral("k10"))
            << "the picture nothing here knows is taken back";
        EXPECT_TRUE(rt().mediaAssets().isEmpty());
    }
}

TEST_F(AppModelMediaTest, RegisteringTwiceQuicklyRegistersOnce)
{
    // The registration puts a credential into the keyring, which has to be removed once the test
    // is over.
    forgetCredentialsAfterwards(m_account.keychainPrefix());
    // The answer is held back so that the first registration is still under way when the second
    // one is started.
    media.onNext("POST", mediaPath,
                 StandInAnswer::json(200, object(R"({"ok":true,"storeId":"st_1","credential":"sec","quotaBytes":52428800})"))
                     .heldBack());
    answer(R"({"ok":true,"usedBytes":0,"quotaBytes":52428800,"count":0})");
    bool firstDone = false;
    // The lambda outlives its task: the coroutine reads its captures when it resumes.
    const auto enable = [&]() -> QCoro::Task<> {
        co_await model().enableMediaSpace();
        firstDone = true;
    };
    // Starts the first registration without waiting for it. The task is kept while the test goes
    // on to the second call.
    auto first = enable();
    // A held request proves that the first call has reached the service; before that, the second
    // call would not be tested against a registration in progress.
    ASSERT_TRUE(waitUntil([&] { return media.heldCount() == 1; }));
    EXPECT_TRUE(model().mediaEnabling());
    EXPECT_TRUE(runCoro(model().enableMediaSpace())); // returns at once
    media.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return firstDone; }, 10000));
    EXPECT_FALSE(model().mediaEnabling());
    EXPECT_EQ(model().mediaError(), std::nullopt);
    // One registration and one usage reading. A second registration would have added a request.
    EXPECT_EQ(media.requests().size(), 2);
    EXPECT_EQ(media.requests().first().json().value(QStringLiteral("name")).toString(), QStringLiteral("咖啡小館"));
    // The credential goes into the keyring, while the store's id and the quota go into the
    // account's settings.
    EXPECT_EQ(rt().keychain().get(KeychainStore::Key::MediaCredential), QStringLiteral("sec"));
    EXPECT_EQ(rt().settings().media.storeId, QStringLiteral("st_1"));
    EXPECT_EQ(rt().savedSettings().media.quotaBytes, 52428800);
    EXPECT_TRUE(rt().settings().media.checkedAt.has_value());
}

// A registration that fails must leave neither a credential nor a store id behind, and the usage
// reading after it has nothing to sign in with.
TEST_F(AppModelMediaTest, AFailedRegistrationIsShownAndAUsageReadingWithoutCredentialChangesNothing)
{
    forgetCredentialsAfterwards(m_account.keychainPrefix());
    media.onNext("POST", mediaPath, StandInAnswer::json(500, object(R"({"ok":false,"code":"busy","error":"稍後再試"})")));
    runCoro(model().enableMediaSpace());
    EXPECT_FALSE(model().mediaEnabling());
    EXPECT_EQ(model().mediaError(), QStringLiteral("稍後再試"));
    EXPECT_EQ(rt().keychain().get(KeychainStore::Key::MediaCredential), std::nullopt);
    EXPECT_TRUE(rt().settings().media.storeId.isEmpty());

    const MediaSettings before = rt().settings().media;
    const int sent = media.requestCount();
    // Without a credential the reading ends before any request. It also leaves the earlier error
    // in place, so the reason for the failed registration stays visible.
    runCoro(model().refreshMediaUsage());
    EXPECT_EQ(media.requestCount(), sent);
    EXPECT_EQ(model().mediaError(), QStringLiteral("稍後再試"));
    EXPECT_EQ(rt().settings().media, before);
}

TEST_F(AppModelMediaTest, UsagesAndLinesCheckOfADeck)
{
    ContentDeck list;
    list.name = QStringLiteral("本月菜單");
    list.kind = DeckKind::List;
    list.pageSize = 5;
    // Twelve entries at five a page make pages of 5, 5 and 2, which gives the three checks counted
    // below. Only the first entry has a picture, so the picture has a single use.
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
    // The usages are looked up in what the runtime has loaded, so the decks and the menu saved
    // above must be read in first.
    rt().reloadRichMenus();
    EXPECT_TRUE(TestSupport::settled(rt()));

    // The menu's use comes first, then the other deck's. The deck's button that names its own deck
    // is left out.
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

    // A tabs deck: one batch per card; LINE's first refusal is the answer and
    // later cards are not sent.
    ContentDeck tabs = other;
    tabs.kind = DeckKind::Tabs;
    tabs.items.append(card);
    tabs.items.append(card);
    // The first card passes and the second is refused, so the third is not asked about: two
    // requests on top of the three before make 5.
    line.onNext("POST", QStringLiteral("/v2/bot/message/validate/reply"), StandInAnswer::json(200, {}));
    line.onNext("POST", QStringLiteral("/v2/bot/message/validate/reply"),
                StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("The request body has 1 error(s)")}}));
    const auto refused = runCoro(model().validateContentDeck(tabs));
    ASSERT_TRUE(refused.has_value());
    ASSERT_TRUE(refused->has_value());
    EXPECT_TRUE((*refused)->startsWith(QStringLiteral("LINE 檢查沒有通過："))) << (*refused)->toStdString();
    EXPECT_EQ(line.requestsTo("POST", QStringLiteral("/v2/bot/message/validate/reply")).size(), 5);

    EXPECT_TRUE(runCoro(model().clearCredentials()));
    // The outer optional says that the coroutine finished, the inner one holds the text shown to
    // the user. The request count stays at 5.
    EXPECT_EQ(runCoro(model().validateContentDeck(list)),
              std::optional<std::optional<QString>>(QStringLiteral("尚未設定 LINE 憑證，無法向 LINE 檢查")));
    EXPECT_EQ(line.requestsTo("POST", QStringLiteral("/v2/bot/message/validate/reply")).size(), 5);

    // The credentials are still cleared, yet the answer is the deck's own list of issues: a deck
    // without entries is turned down before credentials or LINE come into it.
    ContentDeck broken = list;
    broken.items.clear();
    const auto findings = runCoro(model().validateContentDeck(broken));
    ASSERT_TRUE(findings.has_value());
    EXPECT_EQ(*findings, broken.issues().join(u'\n'));
    EXPECT_EQ(line.requestsTo("POST", QStringLiteral("/v2/bot/message/validate/reply")).size(), 5);
}

} // namespace
