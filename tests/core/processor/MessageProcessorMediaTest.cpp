// Customers' media messages: stored for the staff, referenced from the
// conversation, never answered.

#include "ProcessorHarness.h"

#include "core/line/InboundMedia.h"
#include "core/line/thumbnails/JpegThumbnailEncoder.h"
#include "core/processor/MediaFetch.h"

#include "Coro.h"
#include "HttpStandIn.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTest>

using namespace Ostrel;
using namespace TestSupport;

namespace {

using Kind = InboundMedia::Kind;

// Encodes a picture of one colour in memory. Qt writes it as a real PNG of exactly the given size,
// so the processor can decode it and a test can work out the size of the scaled copy from the
// numbers it passed in.
QByteArray pngBytes(int width, int height)
{
    // The pixels of a new QImage are undefined until it is filled, so the fill has to come before
    // the save.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Makes bytes that can be worked out again from the size alone, so a test compares a stored file
// with a second call. The i / 97 term breaks the 256-byte repetition that i * 13 alone would have:
// byte 97 is (1261 + 1) & 0xff = 238 instead of 237. Blocks that were swapped or written twice
// therefore show up in the comparison.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 97) & 0xff);
    return bytes;
}

QString contentPath(const QString &id, const QString &suffix = {})
{
    return QStringLiteral("/v2/bot/message/") + id + QStringLiteral("/content") + suffix;
}

// Fixture for media messages: a processor with a real JPEG encoder, the newest conversation entry
// as the usual thing to look at, and one customer for all messages. Content beyond images arrives
// after send() has returned, so those tests wait for the media callback before they look at the
// entry or the folder.
class MessageProcessorMediaTest : public ProcessorHarness
{
protected:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        // The encoder is one of the dependencies handed over when a processor is made, so the one
        // from the base set-up is stopped and replaced instead of changed.
        stopProcessor();
        makeProcessor([](MessageProcessor::Dependencies &deps) {
            deps.thumbnails = std::make_shared<JpegThumbnailEncoder>();
        });
        // Ten milliseconds between two checks keep the tests that go through several "processing"
        // answers short. The voice message test expects exactly this value in its pause.
        processor->setTranscodingPollInterval(std::chrono::milliseconds(10));
    }

    // The newest stored message of the customer.
    ConversationMessage lastEntry(const QString &user) const
    {
        // A customer without messages gives a default entry, so a missing message shows as a
        // failed comparison of text or source and not as an access to the last element of an empty
        // list.
        const auto entries = conversation(user);
        return entries.isEmpty() ? ConversationMessage{} : entries.last();
    }

    // Reads the attachment back out of the source text of the newest entry, which is where file
    // name, preview, note, duration and size are kept. It reads the conversation anew at each
    // call, so it shows the state before or after a download depending on when it is called.
    std::optional<InboundMedia::Attachment> lastAttachment(const QString &user) const
    {
        return InboundMedia::attachment(lastEntry(user).source);
    }

    // Lists finished files only: without QDir::Hidden the dot files are left out, and the
    // .incoming staging folder is a directory. The order is by name, so the result can be compared
    // with a literal list.
    QStringList storedFiles() const
    {
        return QDir(inboundDir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The count is the total since the test began, not the number since the last call, because
    // mediaCalls is not cleared in between. A test that sends several messages has to pass 1, 2, 3
    // and so on, as the file name test does.
    bool waitForMediaCallbacks(int count) { return waitUntil([&] { return mediaCalls.size() >= count; }, 10000); }

    const QString user = userId(42);
};

// An event of type "message" whose message part is absent. With no type to name, the debug line
// shows a question mark in its place, and neither the conversation nor the published records gain
// an entry.
TEST_F(MessageProcessorMediaTest, AMessageEventWithoutMessageStoresAndPublishesNothing)
{
    send({event(QStringLiteral("message"), user, QStringLiteral("e1"))});
    EXPECT_TRUE(conversation(user).isEmpty());
    EXPECT_TRUE(records.isEmpty());
    EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Debug).contains(QStringLiteral("忽略非文字訊息 ?")));
}

// The longer side decides the scale: 3200 × 1200 is halved to 1600 × 600, which keeps the
// proportions. The picture arrives as PNG and is stored as JPEG, so it is encoded anew and not
// copied.
TEST_F(MessageProcessorMediaTest, AnImageIsStoredAsAJpegOfAtMost1600Pixels)
{
    line.on("GET", contentPath(QStringLiteral("9001")), StandInAnswer::bytes(pngBytes(3200, 1200), "image/png"));
    send({mediaEvent(user, QStringLiteral("image"), QStringLiteral("9001"))});

    const ConversationMessage entry = lastEntry(user);
    EXPECT_EQ(entry.role, QStringLiteral("user"));
    EXPECT_EQ(entry.text, QStringLiteral("〔圖片〕"));
    // A kept image is referred to as the kind, a colon and the file name, which comes from the
    // message id. When nothing was kept the source is the bare word "image", as the next test
    // expects.
    EXPECT_EQ(entry.source, QStringLiteral("image:9001.jpg"));
    QImageReader reader(QDir(inboundDir).filePath(QStringLiteral("9001.jpg")));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(1600, 600));

    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].question, QStringLiteral("〔圖片〕"));
    // The whole outcome is compared, so a field not listed here must still have its default value.
    // An image counts as ignored: it is recorded for the staff, but no answer is generated or
    // delivered.
    EXPECT_EQ(records[0].outcome, (ProcessingOutcome{.kind = ProcessingOutcome::Kind::Ignored,
                                                     .source = QStringLiteral("image"),
                                                     .elapsed = 0}));
    EXPECT_EQ(records[0].deliveredVia, DeliveryRoute::None);
    // The log names the customer by the last six characters of the user id only.
    EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Info)
                    .contains(u"[測試店] 顧客 …" + user.right(6) + u" 傳來一張圖片，Vorsk不回覆"));
    EXPECT_TRUE(replies().isEmpty());
    EXPECT_TRUE(pushes().isEmpty());
}

// Whatever goes wrong with the picture, the customer's message itself must not be lost: the entry
// and the record are still made, the source stays without a file name, and the log line says that
// nothing was stored.
TEST_F(MessageProcessorMediaTest, AnImageIsRecordedWithoutAFileWhenItCannotBeKept)
{
    struct Case
    {
        const char *name;
        std::function<void(MessageProcessorMediaTest &)> arrange;
        QString warning; // empty: none expected
    };
    const Case cases[] = {
        {"bytes that are no image",
         [](MessageProcessorMediaTest &t) {
             // The body is 19 characters long, which is the number of bytes the warning has to
             // report. The content type claims a JPEG, so the refusal must come from decoding the
             // bytes and not from the header.
             t.line.on("GET", contentPath(QStringLiteral("9002")), StandInAnswer::bytes("not an image at all", "image/jpeg"));
         },
         QStringLiteral("[測試店] 顧客傳來的圖片無法解讀（19 bytes）")},
        {"a failed download",
         [](MessageProcessorMediaTest &t) {
             t.line.on("GET", contentPath(QStringLiteral("9002")),
                       StandInAnswer::json(404, {{QStringLiteral("message"), QStringLiteral("Not found")}}));
         },
         QStringLiteral("[測試店] 下載顧客傳來的圖片失敗：LINE API 404：Not found")},
        {"no media folder",
         [](MessageProcessorMediaTest &t) {
             // This case stands last because its processor stays in use for the rest of the test.
             // The encoder is handed over again, since a new processor starts without what SetUp
             // gave the previous one. Having no folder is a setting and not a failure, hence no
             // warning is expected.
             t.stopProcessor();
             t.makeProcessor([](MessageProcessor::Dependencies &deps) {
                 deps.inboundMediaDir.reset();
                 deps.thumbnails = std::make_shared<JpegThumbnailEncoder>();
             });
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from no records, so the size of one checked below belongs to the
        // message of this case.
        records.clear();
        c.arrange(*this);
        // The log keeps growing across the cases. Remembering the count and cutting the list there
        // leaves only the warnings of this case to compare.
        const int warningsBefore = logMessages(QStringLiteral("queue"), LogLevel::Warning).size();
        send({mediaEvent(user, QStringLiteral("image"), QStringLiteral("9002"))});
        EXPECT_EQ(lastEntry(user).source, QStringLiteral("image"));
        EXPECT_EQ(lastEntry(user).text, QStringLiteral("〔圖片〕"));
        EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Info)
                        .contains(u"[測試店] 顧客 …" + user.right(6) + u" 傳來一張圖片（沒有存下來），Vorsk不回覆"));
        const QStringList warnings = logMessages(QStringLiteral("queue"), LogLevel::Warning).mid(warningsBefore);
        if (c.warning.isEmpty())
            EXPECT_TRUE(warnings.isEmpty());
        else
            EXPECT_EQ(warnings, QStringList{c.warning});
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].outcome.source, QStringLiteral("image"));
        EXPECT_FALSE(QFile::exists(QDir(inboundDir).filePath(QStringLiteral("9002.jpg"))));
    }
}

// Two downloads that must end without a file: one passes the limit, the other breaks off. Each has
// to be reported as a failed download, exactly once, with nothing left in the media folder or in
// staging.
TEST_F(MessageProcessorMediaTest, ALineImageIsCappedAndNeverKeptHalfway)
{
    struct Case
    {
        const char *name;
        QString messageId;
        StandInAnswer answer;
        QString warningStart;
    };
    // The same small photo serves the broken-off case and the final good one. That it is stored at
    // the end shows that the broken-off case failed because of the break and not because of the
    // picture or the limit.
    const QByteArray photo = pngBytes(300, 200);
    const Case cases[] = {
        {"larger than the content limit", QStringLiteral("9101"), StandInAnswer::bytes(pattern(200 * 1024), "image/jpeg"),
         QStringLiteral("[測試店] 下載顧客傳來的圖片失敗：檔案超過 1 MB，未儲存")},
        {"a body that broke off", QStringLiteral("9102"), StandInAnswer::bytes(photo, "image/png").truncated(),
         QStringLiteral("[測試店] 下載顧客傳來的圖片失敗：")},
    };
    // The limit is 65,536 bytes, which the first case exceeds with 204,800. The warning tells it
    // in whole megabytes, so even this small limit reads as 1 MB.
    processor->setContentLimit(64 * 1024);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        line.on("GET", contentPath(c.messageId), c.answer);
        const int warningsBefore = logMessages(QStringLiteral("queue"), LogLevel::Warning).size();
        send({mediaEvent(user, QStringLiteral("image"), c.messageId)});
        EXPECT_EQ(lastEntry(user).source, QStringLiteral("image"));
        const QStringList warnings = logMessages(QStringLiteral("queue"), LogLevel::Warning).mid(warningsBefore);
        ASSERT_EQ(warnings.size(), 1);
        // Only the beginning is compared, because for the broken-off body the text after the colon
        // is left open here.
        EXPECT_TRUE(warnings[0].startsWith(c.warningStart)) << warnings[0].toStdString();
        // Half a picture must be refused as a download before it reaches the decoder. Otherwise
        // the staff would be told that the customer sent an unreadable image.
        EXPECT_FALSE(warnings[0].contains(u"無法解讀")) << "never read as an image";
        EXPECT_TRUE(storedFiles().isEmpty());
        EXPECT_TRUE(QDir(QDir(inboundDir).filePath(QStringLiteral(".incoming")))
                        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty())
            << "no partial file is left behind";
    }

    // Within the limit the photo is stored as before.
    line.on("GET", contentPath(QStringLiteral("9103")), StandInAnswer::bytes(photo, "image/png"));
    send({mediaEvent(user, QStringLiteral("image"), QStringLiteral("9103"))});
    EXPECT_EQ(lastEntry(user).source, QStringLiteral("image:9103.jpg"));
    EXPECT_EQ(storedFiles(), QStringList{QStringLiteral("9103.jpg")});
}

// An image whose provider is "external" would normally be fetched from the address given. When
// that address is not https, the content is taken from LINE under the message id instead.
TEST_F(MessageProcessorMediaTest, AnImageAtAnAddressThatIsNotHttpsComesFromLine)
{
    line.on("GET", contentPath(QStringLiteral("9003")), StandInAnswer::bytes(pngBytes(40, 30), "image/png"));
    LineEvent e = mediaEvent(user, QStringLiteral("image"), QStringLiteral("9003"));
    e.message->contentProvider =
        LineEvent::Message::ContentProvider{QStringLiteral("external"), line.apiUrl().toString() + u"/elsewhere.png"};
    send({e});
    EXPECT_EQ(lastEntry(user).source, QStringLiteral("image:9003.jpg"));
    EXPECT_EQ(line.requestsTo("GET", contentPath(QStringLiteral("9003"))).size(), 1);
    EXPECT_TRUE(line.requestsTo("GET", QStringLiteral("/elsewhere.png")).isEmpty());
}

// LINE prepares a video before it can be fetched. The answers queued with onNext are used up
// first, then the standing "succeeded" applies: three "processing" and one "succeeded" make the
// four checks counted below.
TEST_F(MessageProcessorMediaTest, AVideoIsFetchedOnceLineHasPreparedIt)
{
    const QByteArray video = pattern(300'000);
    for (int i = 0; i < 3; ++i)
        line.onNext("GET", contentPath(QStringLiteral("7001"), QStringLiteral("/transcoding")),
                    StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("processing")}}));
    line.on("GET", contentPath(QStringLiteral("7001"), QStringLiteral("/transcoding")),
            StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("succeeded")}}));
    line.on("GET", contentPath(QStringLiteral("7001")), StandInAnswer::bytes(video, "video/mp4"));
    line.on("GET", contentPath(QStringLiteral("7001"), QStringLiteral("/preview")),
            StandInAnswer::bytes(pngBytes(1280, 720), "image/png"));

    LineEvent e = mediaEvent(user, QStringLiteral("video"), QStringLiteral("7001"));
    // The duration comes from the message and not from the file, so it must survive when the entry
    // is rewritten after the download.
    e.message->duration = 65'000;
    send({e});
    // At first the entry holds the placeholder and what the message told.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].question, QStringLiteral("〔影片〕"));
    EXPECT_EQ(records[0].outcome.source, QStringLiteral("video"));
    EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Info)
                    .contains(u"[測試店] 顧客 …" + user.right(6) + u" 傳來〔影片〕，Vorsk不回覆"));

    // Until the callback the entry may still be without its file, so everything about the
    // attachment is checked only after this wait.
    ASSERT_TRUE(waitForMediaCallbacks(1));
    EXPECT_EQ(mediaCalls, QStringList{user});
    // The count must be exact: three checks would mean the video was fetched too early, and five
    // that polling went on after LINE had reported success.
    EXPECT_EQ(line.requestsTo("GET", contentPath(QStringLiteral("7001"), QStringLiteral("/transcoding"))).size(), 4);
    const auto attachment = lastAttachment(user);
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->kind, Kind::Video);
    EXPECT_EQ(attachment->file, QStringLiteral("7001.mp4"));
    EXPECT_EQ(attachment->preview, QStringLiteral("7001p.jpg"));
    EXPECT_EQ(attachment->durationMs, 65'000);
    EXPECT_EQ(attachment->size, video.size());
    EXPECT_TRUE(attachment->note.isEmpty());
    EXPECT_EQ(lastEntry(user).text, QStringLiteral("〔影片〕"));
    EXPECT_EQ(storedFiles(), (QStringList{QStringLiteral("7001.mp4"), QStringLiteral("7001p.jpg")}));
    QFile stored(QDir(inboundDir).filePath(QStringLiteral("7001.mp4")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The video is stored byte for byte. Only its preview is encoded anew.
    EXPECT_EQ(stored.readAll(), video);
    // Previews are made smaller than images: 1280 × 720 is scaled by 0.625 to 800 × 450.
    EXPECT_EQ(QImageReader(QDir(inboundDir).filePath(QStringLiteral("7001p.jpg"))).size(), QSize(800, 450));
}

TEST_F(MessageProcessorMediaTest, AVoiceMessageStillProcessingIsFetchedAfterTwelveChecks)
{
    line.on("GET", contentPath(QStringLiteral("7002"), QStringLiteral("/transcoding")),
            StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("processing")}}));
    line.on("GET", contentPath(QStringLiteral("7002")), StandInAnswer::bytes(pattern(1000), "audio/m4a"));
    // The counter is shared and atomic because the pause is called by the processor while the test
    // reads the total from its own thread.
    auto pauses = std::make_shared<std::atomic<int>>(0);
    // Replaces the real wait with one that finishes at once, so twelve rounds take no time. It
    // also checks that the processor asks for the interval set in SetUp.
    processor->setTranscodingPause([pauses](std::chrono::milliseconds wait) -> QCoro::Task<> {
        EXPECT_EQ(wait, std::chrono::milliseconds(10));
        ++*pauses;
        co_return;
    });
    send({mediaEvent(user, QStringLiteral("audio"), QStringLiteral("7002"))});
    ASSERT_TRUE(waitForMediaCallbacks(1));
    EXPECT_EQ(line.requestsTo("GET", contentPath(QStringLiteral("7002"), QStringLiteral("/transcoding"))).size(), 12);
    EXPECT_EQ(pauses->load(), 12) << "a wait after each check that reported processing, the twelfth too";
    EXPECT_EQ(lastAttachment(user)->file, QStringLiteral("7002.m4a"));
    // Voice messages have no preview.
    EXPECT_TRUE(line.requestsTo("GET", contentPath(QStringLiteral("7002"), QStringLiteral("/preview"))).isEmpty());
}

// Content and preview are fetched separately, so the failure of one does not cancel the other. The
// 204,800 bytes exceed the limit of 65,536 and leave a note in place of the file name, while the
// small preview is stored and referenced.
TEST_F(MessageProcessorMediaTest, ContentOverTheLimitIsNotStoredButTheVideoStillGetsItsPreview)
{
    processor->setContentLimit(64 * 1024);
    line.on("GET", contentPath(QStringLiteral("7003")), StandInAnswer::bytes(pattern(200 * 1024), "video/mp4"));
    line.on("GET", contentPath(QStringLiteral("7003"), QStringLiteral("/preview")),
            StandInAnswer::bytes(pngBytes(64, 48), "image/png"));
    send({mediaEvent(user, QStringLiteral("video"), QStringLiteral("7003"))});
    ASSERT_TRUE(waitForMediaCallbacks(1));
    const auto attachment = lastAttachment(user);
    ASSERT_TRUE(attachment);
    EXPECT_TRUE(attachment->file.isEmpty());
    EXPECT_EQ(attachment->note, QStringLiteral("檔案太大，請到 LINE 查看"));
    EXPECT_EQ(attachment->preview, QStringLiteral("7003p.jpg"));
    EXPECT_EQ(storedFiles(), QStringList{QStringLiteral("7003p.jpg")});
}

// Preparation succeeds and only the content request fails. The reason goes both into the entry's
// note, for the staff, and into the warning. The callback comes after a failure as well, which is
// what ends the wait below.
TEST_F(MessageProcessorMediaTest, AFailedDownloadLeavesANoteAWarningAndStillCallsBack)
{
    line.on("GET", contentPath(QStringLiteral("7004"), QStringLiteral("/transcoding")),
            StandInAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("succeeded")}}));
    line.on("GET", contentPath(QStringLiteral("7004")),
            StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("Internal error")}}));
    send({mediaEvent(user, QStringLiteral("audio"), QStringLiteral("7004"))});
    ASSERT_TRUE(waitForMediaCallbacks(1));
    const auto attachment = lastAttachment(user);
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->note, QStringLiteral("下載失敗：LINE API 500：Internal error"));
    EXPECT_TRUE(attachment->file.isEmpty());
    EXPECT_TRUE(logMessages(QStringLiteral("queue"), LogLevel::Warning)
                    .contains(QStringLiteral("[測試店] 下載顧客傳來的〔語音〕失敗：LINE API 500：Internal error")));
    EXPECT_TRUE(storedFiles().isEmpty());
}

// The extension of a stored file comes only from letters and digits at the end of
// the customer's file name; nothing else of that name reaches the file system.
TEST_F(MessageProcessorMediaTest, AFileKeepsOnlyASafeExtensionOfItsName)
{
    // A name without a value stands for a message that tells no file name. The placeholder shows
    // the customer's name unchanged, while the stored name is built from the message id and an
    // extension.
    struct Case
    {
        std::optional<QString> name;
        QString placeholder;
        QString stored;
    };
    // The extension is put in lower case (PDF becomes pdf) and taken after the last dot (tar.gz
    // gives gz). It falls back to bin when there is none, when it holds anything but plain ASCII
    // letters and digits, as the full-width letters, the slash and the trailing space do, or when
    // it is too long, as the eleven letters of f7 are.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("〔檔案〕檔案"), QStringLiteral("f1.bin")},
        {QStringLiteral("報價單.PDF"), QStringLiteral("〔檔案〕報價單.PDF"), QStringLiteral("f2.pdf")},
        {QStringLiteral("README"), QStringLiteral("〔檔案〕README"), QStringLiteral("f3.bin")},
        {QStringLiteral("archive.tar.gz"), QStringLiteral("〔檔案〕archive.tar.gz"), QStringLiteral("f4.gz")},
        {QStringLiteral("x.ｐｄｆ"), QStringLiteral("〔檔案〕x.ｐｄｆ"), QStringLiteral("f5.bin")},
        {QStringLiteral("a.b/../../etc"), QStringLiteral("〔檔案〕a.b/../../etc"), QStringLiteral("f6.bin")},
        {QStringLiteral("x.abcdefghijk"), QStringLiteral("〔檔案〕x.abcdefghijk"), QStringLiteral("f7.bin")},
        {QStringLiteral("x.sh "), QStringLiteral("〔檔案〕x.sh "), QStringLiteral("f8.bin")},
    };
    // The counter supplies the message id and the number of callbacks to wait for. The stored
    // names in the table contain it too, so a case inserted in the middle shifts the names of
    // those after it.
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("f%1").arg(++n);
        SCOPED_TRACE(id.toStdString());
        line.on("GET", contentPath(id), StandInAnswer::bytes(pattern(100 + n), "application/octet-stream"));
        LineEvent e = mediaEvent(user, QStringLiteral("file"), id);
        e.message->fileName = c.name;
        // The size told differs on purpose from the body, which has 101 bytes in the first case,
        // so the check below can tell which of the two was kept.
        e.message->fileSize = 5;
        send({e});
        ASSERT_TRUE(waitForMediaCallbacks(n));
        const auto attachment = lastAttachment(user);
        ASSERT_TRUE(attachment);
        EXPECT_EQ(attachment->name, c.name.value_or(QStringLiteral("檔案")));
        EXPECT_EQ(lastEntry(user).text, c.placeholder);
        EXPECT_EQ(attachment->file, c.stored);
        // The size the message told stays; only a missing one is filled in.
        EXPECT_EQ(attachment->size, 5);
        EXPECT_TRUE(QFile::exists(QDir(inboundDir).filePath(c.stored)));
    }
}

// A download in progress is a hidden file, and the stored file appears under its
// name only once its conversation entry refers to it.
TEST_F(MessageProcessorMediaTest, ADownloadTakesItsNameOnlyAfterTheEntryIsUpdated)
{
    // The delayed answer leaves time to look at the entry and the folder while the download is
    // still open.
    line.on("GET", contentPath(QStringLiteral("f9")), StandInAnswer::bytes(pattern(50'000), "application/pdf").after(600));
    LineEvent e = mediaEvent(user, QStringLiteral("file"), QStringLiteral("f9"));
    e.message->fileName = QStringLiteral("menu.pdf");
    send({e});
    ASSERT_TRUE(line.waitForRequests(line.requestCount()));
    EXPECT_TRUE(storedFiles().isEmpty());
    // The entry already holds an attachment at this point, but without a file name, so nobody is
    // referred to a file that does not exist yet.
    EXPECT_TRUE(lastAttachment(user)->file.isEmpty());
    ASSERT_TRUE(waitForMediaCallbacks(1));
    EXPECT_EQ(storedFiles(), QStringList{QStringLiteral("f9.pdf")});
    EXPECT_EQ(lastAttachment(user)->file, QStringLiteral("f9.pdf"));
    EXPECT_EQ(lastAttachment(user)->size, 50'000);
    // Nothing is left behind in the staging folder.
    EXPECT_TRUE(QDir(inboundDir + QStringLiteral("/.incoming"))
                    .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// Stickers are settled within the event itself: either the picture is at hand and the entry names
// it, or the entry stays without one. No later download follows, and so no media callback either.
TEST_F(MessageProcessorMediaTest, StickersAreRecordedWithTheirImageWhenKeptAndNeverDownloadLater)
{
    // The picture of sticker 52002734 is in the folder already: it is not fetched again.
    writeFile(QDir(inboundDir).filePath(QStringLiteral("sticker-52002734.png")), pngBytes(8, 8));
    LineEvent kept = mediaEvent(user, QStringLiteral("sticker"), QStringLiteral("s1"));
    kept.message->packageId = QStringLiteral("11537");
    kept.message->stickerId = QStringLiteral("52002734");
    // A sticker id with a letter names no picture.
    LineEvent lettered = mediaEvent(user, QStringLiteral("sticker"), QStringLiteral("s2"));
    lettered.message->packageId = QStringLiteral("1");
    lettered.message->stickerId = QStringLiteral("12a");
    // Both stickers go in one call, and the entries are then compared by position, the kept one
    // first.
    send({kept, lettered});

    const auto entries = conversation(user);
    ASSERT_EQ(entries.size(), 2);
    const auto first = InboundMedia::attachment(entries[0].source);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, Kind::Sticker);
    EXPECT_EQ(first->file, QStringLiteral("sticker-52002734.png"));
    EXPECT_EQ(first->packageId, QStringLiteral("11537"));
    EXPECT_EQ(entries[0].text, QStringLiteral("〔貼圖〕"));
    // The entry is still a readable sticker attachment. Only its file name is empty.
    const auto second = InboundMedia::attachment(entries[1].source);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->file.isEmpty());
    EXPECT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].outcome.source, QStringLiteral("sticker"));
    EXPECT_EQ(line.requestCount(), 2); // the two profile requests, nothing else
    // Waits until the work in hand is done, so a callback that came late would be seen by the next
    // check.
    settle();
    EXPECT_TRUE(mediaCalls.isEmpty());
}

// Deletes the processor while its download is open. The download must go on to update the entry
// and name the file, without touching the deleted processor or calling back through it.
TEST_F(MessageProcessorMediaTest, ADownloadOutlivesItsProcessorButCallsNoOneBack)
{
    // The delay keeps the download unfinished until the processor has been deleted.
    line.on("GET", contentPath(QStringLiteral("f10")), StandInAnswer::bytes(pattern(2000), "text/plain").after(500));
    LineEvent e = mediaEvent(user, QStringLiteral("file"), QStringLiteral("f10"));
    e.message->fileName = QStringLiteral("notes.txt");
    send({e});
    // Drop the processor alone; the account's LINE client and database stay.
    MessageProcessor *doomed = processor;
    // The processor is stopped before it is deleted, and the fixture's pointer is cleared because
    // the object is gone once the call below returns.
    processor->stop();
    processor = nullptr;
    QObject context;
    // Moving the context object makes the functor run on the worker thread, so the processor is
    // deleted there and not under running work from the test's thread. The blocking call returns
    // only after the deletion; made from the worker itself it would deadlock.
    context.moveToThread(&worker);
    QMetaObject::invokeMethod(&context, [doomed] { delete doomed; }, Qt::BlockingQueuedConnection);

    // The entry is rewritten first; the file takes its name right after.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(QDir(inboundDir).filePath(QStringLiteral("f10.txt"))); }, 10000));
    EXPECT_EQ(lastAttachment(user)->file, QStringLiteral("f10.txt"));
    // The file is already in place here, so a callback would follow shortly. The short wait gives
    // it the chance to show up.
    QTest::qWait(100);
    EXPECT_TRUE(mediaCalls.isEmpty());

    // Then the account's LINE client goes too, on its own thread.
    LineClient *doomedClient = client;
    client = nullptr;
    QObject lineContext;
    // The client's own thread is asked for before the deletion, and the same blocking call as
    // above then deletes the client there.
    lineContext.moveToThread(doomedClient->thread());
    QMetaObject::invokeMethod(&lineContext, [doomedClient] { delete doomedClient; }, Qt::BlockingQueuedConnection);
}

// External content counts only when it was really served: an error page must not
// be stored as the customer's file.
TEST_F(MessageProcessorMediaTest, ExternalFetchesAcceptOnly2xxAnswersAndStopAtTheLimit)
{
    // Serves a small file and a large one. Every other path gets a 404 with a page as its body,
    // which would look like content to code that checked only whether bytes had arrived.
    HttpStandIn elsewhere([](const HttpStandIn::Received &request) {
        HttpStandIn::Reply reply;
        if (request.target == "/files/ok.bin") {
            reply.body = pattern(5000);
        } else if (request.target == "/files/big.bin") {
            reply.body = pattern(300'000);
        } else {
            reply.status = 404;
            reply.body = "<html>not here</html>";
        }
        return reply;
    });

    const auto ok = runCoro(MediaFetch::bytes(elsewhere.url(QStringLiteral("/files/ok.bin")), 10'000));
    // The result has two layers: the outer one tells whether the coroutine delivered a value, the
    // inner one whether the fetch succeeded. Failures are checked as present outside and absent
    // inside, so a coroutine that never finished does not pass for the expected error.
    ASSERT_TRUE(ok && *ok);
    EXPECT_EQ((*ok)->status, 200);
    EXPECT_EQ((*ok)->body, pattern(5000));

    const auto missing = runCoro(MediaFetch::bytes(elsewhere.url(QStringLiteral("/files/missing.bin")), 10'000));
    ASSERT_TRUE(missing && !*missing);
    EXPECT_EQ(missing->error().reason, MediaFetch::Failure::Reason::Request);
    EXPECT_EQ(missing->error().description, QStringLiteral("HTTP 404"));

    QDir().mkpath(path(QStringLiteral("download")));
    const QString target = path(QStringLiteral("download/.big.part"));
    // The body of 300,000 bytes passes the limit of 100,000, so the fetch fails as too large and
    // the part already written must be gone.
    const auto big = runCoro(MediaFetch::toFile(elsewhere.url(QStringLiteral("/files/big.bin")), target, 100'000));
    ASSERT_TRUE(big && !*big);
    EXPECT_EQ(big->error().reason, MediaFetch::Failure::Reason::TooLarge);
    EXPECT_FALSE(QFile::exists(target));

    // Uses the same target again, which shows that the refused download left nothing that gets in
    // the way of the next one.
    const auto written = runCoro(MediaFetch::toFile(elsewhere.url(QStringLiteral("/files/ok.bin")), target, 10'000));
    ASSERT_TRUE(written && *written);
    EXPECT_EQ(**written, 5000);
    EXPECT_EQ(readFile(target), pattern(5000));
    // What a customer sent is for this account only, so neither the group nor others may read the
    // file.
    EXPECT_EQ(QFile::permissions(target) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    const QString refusedTarget = path(QStringLiteral("download/.m.part"));
    // The error page is well within the limit, so only its status can refuse it. No file may
    // appear at the target, not even an empty one.
    const auto refused = runCoro(MediaFetch::toFile(elsewhere.url(QStringLiteral("/files/missing.bin")), refusedTarget, 10'000));
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error().description, QStringLiteral("HTTP 404"));
    EXPECT_FALSE(QFile::exists(refusedTarget));
}

// A fetch held in the account's line of events ends at its bound even when the
// server never answers (Qt's own time-out would wait for minutes).
TEST_F(MessageProcessorMediaTest, AnInlineFetchEndsAtItsBound)
{
    // Pins the bound used in operation at 20 seconds. The fetch below passes 200 ms of its own so
    // the test need not wait that long.
    EXPECT_EQ(MediaFetch::inlineLimitMs, 20'000);
    HttpStandIn silent([](const HttpStandIn::Received &) {
        HttpStandIn::Reply reply;
        reply.hold = true;
        return reply;
    });
    const auto fetched = runCoro(MediaFetch::bytes(silent.url(QStringLiteral("/sticker.png")), 10'000, 200));
    ASSERT_TRUE(fetched && !*fetched);
    EXPECT_EQ(fetched->error().reason, MediaFetch::Failure::Reason::Request);
    EXPECT_EQ(fetched->error().description, QStringLiteral("下載逾時"));
    // The request reached the server and is still open there, so the error came from the bound and
    // not from a failed connection.
    EXPECT_EQ(silent.heldCount(), 1);
    silent.releaseHeld(HttpStandIn::Reply{});
}

} // namespace
