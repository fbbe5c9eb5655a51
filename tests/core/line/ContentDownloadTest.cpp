#include "core/line/LineClient.h"

#include "core/foundation/EventLog.h"

#include "Coro.h"
#include "LineStandIn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::LineStandIn;
using TestSupport::StandInAnswer;

namespace {

using Part = LineClient::ContentPart;
using Reason = ContentDownloadError::Reason;

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is (1792 +
// 1) & 0xff = 1. A lost or doubled 256-byte block therefore changes the comparison.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

class ContentDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The log folder lies outside media(), so log files never show up in everything().
        m_log = std::make_unique<EventLog>(m_dir.filePath(QStringLiteral("logs")));
        m_client = std::make_unique<LineClient>([this] { return m_token; }, line.endpoints(), m_log.get());
    }

    // The outer value() unwraps what runCoro returns; a failed download stays inside the Expected
    // for the test to inspect.
    Expected<qint64, ContentDownloadError> download(const QString &id, Part part, const QString &name, qint64 max)
    {
        return TestSupport::runCoro(m_client->downloadContent(id, part, media(), name, max)).value();
    }

    QString media() const { return m_dir.filePath(QStringLiteral("accounts/default/inbound")); }
    // Hidden entries are listed too, so a leftover dot-file would be seen. A folder that does not
    // exist gives an empty list.
    QStringList everything() const { return QDir(media()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
    // A file that cannot be opened reads as empty, so compare only with content that is not empty.
    QByteArray read(const QString &name) const
    {
        QFile file(QDir(media()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    LineStandIn line;
    QTemporaryDir m_dir;
    std::unique_ptr<EventLog> m_log;
    std::optional<QString> m_token = QStringLiteral("token");
    // Declared last and so destroyed first, while the log and the token it refers to still exist.
    std::unique_ptr<LineClient> m_client;
};

TEST_F(ContentDownloadTest, StreamsTheContentToItsFinalName)
{
    const QByteArray video = pattern(3 * 1024 * 1024 + 17);
    // The second pass finds the first pass's file under the same name and must still succeed.
    for (const bool chunked : {false, true}) {
        line.on("GET", QStringLiteral("/v2/bot/message/325708/content"),
                chunked ? StandInAnswer::bytes(video, "video/mp4").inChunks() : StandInAnswer::bytes(video, "video/mp4"));
        const auto stored = download(QStringLiteral("325708"), Part::Content, QStringLiteral("325708.mp4"), 10 * 1024 * 1024);
        ASSERT_TRUE(stored) << stored.error().errorDescription().toStdString();
        EXPECT_EQ(*stored, video.size());
        EXPECT_EQ(read(QStringLiteral("325708.mp4")), video);
        EXPECT_EQ(everything(), QStringList{QStringLiteral("325708.mp4")}) << "no temporary file is left";
        EXPECT_EQ(QFile::permissions(QDir(media()).filePath(QStringLiteral("325708.mp4"))) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    }
    const auto request = line.requests().last();
    EXPECT_EQ(request.host, TestSupport::StandInRequest::Host::Data);
    EXPECT_EQ(request.header("Authorization"), "Bearer token");

    line.on("GET", QStringLiteral("/v2/bot/message/325708/content/preview"), StandInAnswer::bytes("still", "image/jpeg"));
    ASSERT_TRUE(download(QStringLiteral("325708"), Part::Preview, QStringLiteral("325708p.jpg"), 1024));
    EXPECT_EQ(read(QStringLiteral("325708p.jpg")), QByteArray("still"));
}

TEST_F(ContentDownloadTest, ContentAboveTheLimitIsCutOffAndNothingIsKept)
{
    const QByteArray big = pattern(2 * 1024 * 1024);
    // A chunked answer announces no length, so there the limit can only be noticed by counting
    // bytes as they arrive.
    for (const bool chunked : {false, true}) {
        line.on("GET", QStringLiteral("/v2/bot/message/1/content"),
                chunked ? StandInAnswer::bytes(big).inChunks() : StandInAnswer::bytes(big));
        const auto result = download(QStringLiteral("1"), Part::Content, QStringLiteral("1.bin"), 1024 * 1024);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().reason, Reason::TooLarge) << (chunked ? "chunked" : "with length");
        EXPECT_EQ(result.error().message, QStringLiteral("檔案超過 1 MB，未儲存"));
        EXPECT_TRUE(everything().isEmpty()) << everything().join(u',').toStdString();
    }
    // Exactly the limit is kept.
    line.on("GET", QStringLiteral("/v2/bot/message/2/content"), StandInAnswer::bytes(big.left(1024 * 1024)).inChunks());
    EXPECT_TRUE(download(QStringLiteral("2"), Part::Content, QStringLiteral("2.bin"), 1024 * 1024));
}

TEST_F(ContentDownloadTest, FailuresLeaveAnEarlierFileUntouched)
{
    // Needed here because the test writes before any download; the other tests leave creating the
    // folder to the client.
    ASSERT_TRUE(QDir().mkpath(media()));
    {
        // The inner scope closes the file, which flushes it before the download starts.
        QFile earlier(QDir(media()).filePath(QStringLiteral("7.jpg")));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    line.onNext("GET", QStringLiteral("/v2/bot/message/7/content"), StandInAnswer::json(404, {{QStringLiteral("message"), QStringLiteral("Not found")}}));
    auto result = download(QStringLiteral("7"), Part::Content, QStringLiteral("7.jpg"), 1024);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reason, Reason::Request);
    ASSERT_TRUE(result.error().request);
    EXPECT_EQ(result.error().request->statusCode, 404);
    EXPECT_EQ(result.error().request->message, QStringLiteral("Not found"));
    EXPECT_EQ(m_log->recentEntries().last().message, QStringLiteral("GET /v2/bot/message/7/content -> 404 Not found"));

    // 4096 bytes are far below the limit, so only the early end of the transfer can make this
    // fail.
    line.onNext("GET", QStringLiteral("/v2/bot/message/7/content"), StandInAnswer::bytes(pattern(4096)).truncated());
    result = download(QStringLiteral("7"), Part::Content, QStringLiteral("7.jpg"), 1024 * 1024);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().request);
    EXPECT_TRUE(result.error().request->isNetworkError()) << "a broken-off transfer is no file";

    EXPECT_EQ(read(QStringLiteral("7.jpg")), QByteArray("earlier"));
    EXPECT_EQ(everything(), QStringList{QStringLiteral("7.jpg")});
}

TEST_F(ContentDownloadTest, OnlyOurNamesAndATokenStartADownload)
{
    for (const char *name : {"../../escape.jpg", "報價單.pdf", ".hidden.jpg"}) {
        const auto result = download(QStringLiteral("1"), Part::Content, QString::fromUtf8(name), 1024);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().reason, Reason::Storage) << name;
    }
    // The optional still holds a value, an empty string, and that must count as having no token.
    m_token = QString();
    const auto result = download(QStringLiteral("1"), Part::Content, QStringLiteral("1.jpg"), 1024);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().request);
    EXPECT_EQ(result.error().request->statusCode, 0);
    // Covers the three refused names as well: they were turned down before anything was sent.
    EXPECT_EQ(line.requestCount(), 0);
    // Two steps up from accounts/default/inbound is accounts, where the first name would have
    // landed.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("accounts/escape.jpg"))));
}

} // namespace
