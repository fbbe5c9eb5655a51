/*
 * Pins down how tool output becomes lines and what is read from one line. The splitter tests feed
 * raw bytes in uneven pieces and check which finished lines come back, what stays pending and how
 * the byte cap cuts. The reader test hands whole lines to TunnelOutputLine::read and checks the
 * display text, level, flags and address it returns. The two halves are tested apart: no splitter
 * result is passed to the reader here.
 */
#include "core/tunnel/OutputLineSplitter.h"
#include "core/tunnel/TunnelOutputLine.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// Rows are filled by position, so the order of the fields matters. Trailing fields left out of a
// row expect no flag and no address.
struct LineCase
{
    const char *line;
    const char *display;
    // Empty means the reader must report no level. The level word alone does not decide it: the
    // INF row for "Registered" expects Info, the INF row for "Version" expects none.
    std::optional<LogLevel> level;
    bool metrics = false;
    bool rateLimit = false;
    bool portConflict = false;
    // Null means the line must yield no address at all.
    const char *url = nullptr;
};

TEST(TunnelOutputLineTest, ReadsWhatTheToolReports)
{
    const LineCase cases[] = {
        {"2024-05-01T10:00:00Z INF Registered tunnel connection connIndex=0 location=tpe01",
         "Registered tunnel connection connIndex=0 location=tpe01", LogLevel::Info},
        {"2024-05-01T10:00:00Z INF Unregistered tunnel connection connIndex=1", "Unregistered tunnel connection connIndex=1",
         LogLevel::Info},
        // A retry is an expected connection event, even when printed at ERR.
        {"2024-05-01T10:00:00Z ERR Retrying connection in up to 2s", "Retrying connection in up to 2s", LogLevel::Info},
        {"2024-05-01T10:00:00Z ERR Connection terminated", "Connection terminated", LogLevel::Warning},
        {"2024-05-01T10:00:00Z WRN Cannot determine default origin certificate path",
         "Cannot determine default origin certificate path", LogLevel::Warning},
        {"dial tcp: failed to connect", "dial tcp: failed to connect", LogLevel::Warning},
        {"2024-05-01T10:00:00Z INF Version 2024.5.0", "Version 2024.5.0", std::nullopt},
        {"2024-05-01T10:00:00Z DBG    chatter", "chatter", std::nullopt},
        // Without a level word the prefix stays.
        {"2024-05-01T10:00:00Z NOTE hello", "2024-05-01T10:00:00Z NOTE hello", std::nullopt},
        {"2024-05-01T10:00:00Z INF Starting metrics server on 127.0.0.1:8788/metrics",
         "Starting metrics server on 127.0.0.1:8788/metrics", std::nullopt, true},
        {"2024-05-01T10:00:00Z ERR failed to request quick Tunnel: status 429", "failed to request quick Tunnel: status 429",
         LogLevel::Warning, false, true},
        {"x Too Many Requests", "x Too Many Requests", std::nullopt, false, true},
        {"2024-05-01T10:00:00Z ERR listen tcp 127.0.0.1:8788: bind: address already in use",
         "listen tcp 127.0.0.1:8788: bind: address already in use", LogLevel::Warning, false, false, true},
        {"bind: address not available", "bind: address not available", std::nullopt, false, false, true},
        {"2024-05-01T10:00:00Z INF |  https://a-b-c9.trycloudflare.com   |", "|  https://a-b-c9.trycloudflare.com   |",
         std::nullopt, false, false, false, "https://a-b-c9.trycloudflare.com"},
        // The pattern is case-sensitive and bound to the quick-tunnel domain.
        {"https://Upper.trycloudflare.com", "https://Upper.trycloudflare.com", std::nullopt},
        {"https://a.trycloudflareXcom", "https://a.trycloudflareXcom", std::nullopt},
        {"https://example.com and https://z.trycloudflare.com/path", "https://example.com and https://z.trycloudflare.com/path",
         std::nullopt, false, false, false, "https://z.trycloudflare.com"},
    };
    for (const LineCase &c : cases) {
        // Names the row in a failure message, since the EXPECT checks carry on through the table.
        SCOPED_TRACE(c.line);
        const TunnelOutputLine read = TunnelOutputLine::read(QString::fromUtf8(c.line));
        EXPECT_EQ(read.displayText, QString::fromUtf8(c.display));
        EXPECT_EQ(read.logLevel, c.level);
        EXPECT_EQ(read.metricsReady, c.metrics);
        EXPECT_EQ(read.rateLimited, c.rateLimit);
        EXPECT_EQ(read.portConflict, c.portConflict);
        // The address ends at the host: the row with "/path" expects it without the path, and
        // example.com earlier in that line is passed over.
        if (c.url)
            EXPECT_EQ(read.publicURL, QUrl(QString::fromUtf8(c.url)));
        else
            EXPECT_FALSE(read.publicURL.has_value());
    }
}

TEST(OutputLineSplitterTest, SplitsPiecesAtLineFeeds)
{
    OutputLineSplitter splitter(1024);
    EXPECT_TRUE(splitter.feed("first ha").isEmpty());
    // The held "first ha" is joined to "lf". A carriage return stays in the line, an empty line is
    // returned as an empty string, and "third" waits for its line feed.
    EXPECT_EQ(splitter.feed("lf\nsecond\r\n\nthird"), (QStringList{QStringLiteral("first half"),
                                                                  QStringLiteral("second\r"), QString()}));
    EXPECT_EQ(splitter.feed("\n"), QStringList{QStringLiteral("third")});
    splitter.feed("left over");
    // Without the reset the next line would come out as "left overnext".
    splitter.reset();
    EXPECT_EQ(splitter.feed("next\n"), QStringList{QStringLiteral("next")});
}

TEST(OutputLineSplitterTest, DropsLinesThatAreNotUtf8)
{
    OutputLineSplitter splitter(1024);
    // A bad line is dropped whole, and its neighbours still come out. In the third line \xc3 opens
    // a two-byte character, but \x28 cannot continue it.
    EXPECT_EQ(splitter.feed("ok\n\xff\xfe bad\nalso \xc3\x28 bad\n\xe4\xb8\xad文\n"),
              (QStringList{QStringLiteral("ok"), QStringLiteral("中文")}));
}

TEST(OutputLineSplitterTest, CapsLongLinesWithoutCuttingACharacter)
{
    OutputLineSplitter splitter(8);
    // 7 ASCII bytes and then a three-byte character that would cross the cap.
    const QStringList lines = splitter.feed("abcdefg\xe4\xb8\xad and much more");
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_LE(splitter.pendingBytes(), 8);
    splitter.feed(QByteArray(100000, 'x'));
    EXPECT_LE(splitter.pendingBytes(), 8) << "a line without a line feed must not grow the buffer";
    // The line feed after "tail" ends the capped line. Only its first 7 bytes remain: the split
    // character is left out whole, and no later x takes the free eighth byte. "short" then starts
    // afresh.
    EXPECT_EQ(splitter.feed("tail\nshort\n"), (QStringList{QStringLiteral("abcdefg"), QStringLiteral("short")}));

    // A line of exactly the cap passes whole, while "abcdef" loses its last 2 bytes.
    OutputLineSplitter exact(4);
    EXPECT_EQ(exact.feed("abcd\nabcdef\n"), (QStringList{QStringLiteral("abcd"), QStringLiteral("abcd")}));
}

} // namespace
