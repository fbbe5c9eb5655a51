// The kept-alive client's answer parser, fed whole and byte by byte: where an
// answer ends, what it carries, whether its connection may carry the next.

#include "core/line/HttpAnswerParser.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using Status = HttpAnswerParser::Status;

namespace {

struct Outcome
{
    Status status = Status::NeedMore;
    bool keepAlive = false;
    bool notHttp = false;
    int statusCode = 0;
    QByteArray body;
};

// Feeds `bytes` in pieces of `piece` (0: at once) up to a stop, then tells the
// connection's end when nothing stopped it.
Outcome parse(const QByteArray &method, const QByteArray &bytes, qsizetype piece)
{
    HttpAnswerParser parser;
    parser.start(method);
    Outcome out;
    const qsizetype step = piece == 0 ? qMax<qsizetype>(bytes.size(), 1) : piece;
    for (qsizetype at = 0; at < bytes.size() && out.status == Status::NeedMore; at += step) {
        const HttpAnswerParser::Step fed = parser.feed(QByteArrayView(bytes).sliced(at, qMin(step, bytes.size() - at)));
        out.status = fed.status;
        out.keepAlive = fed.keepAlive;
        out.notHttp = fed.notHttp;
    }
    if (out.status == Status::NeedMore) {
        parser.finish();
        if (parser.complete())
            out.status = Status::Complete;
    }
    out.statusCode = parser.answer().statusCode;
    out.body = parser.answer().body;
    return out;
}

TEST(HttpAnswerParser, EndsEachKindOfAnswerWhereItEnds)
{
    const struct
    {
        const char *name;
        QByteArray method;
        QByteArray bytes;
        Status status;
        bool keepAlive;
        int statusCode;
        QByteArray body;
    } cases[] = {
        {"sized", "POST", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", Status::Complete, true, 200, "{}"},
        {"chunked after an interim answer", "POST",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 429 Too Many\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         Status::Complete, true, 429, "hello"},
        {"HEAD announces a body it does not carry", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n",
         Status::Complete, true, 200, ""},
        // 204 and 304 end at their head: what follows was not asked for, so the
        // connection is not used again.
        {"204 with a chunked body", "POST",
         "HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", Status::Complete, false,
         204, ""},
        {"304 with a length", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\nhello", Status::Complete,
         false, 304, ""},
        {"204 alone", "POST", "HTTP/1.1 204 No Content\r\n\r\n", Status::Complete, true, 204, ""},
        {"until the connection ends", "GET", "HTTP/1.0 200 OK\r\n\r\nall of it", Status::Complete, false, 200,
         "all of it"},
        {"bytes after the answer", "POST", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1", Status::Complete,
         false, 200, "x"},
        {"a body broken off", "POST", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Status::NeedMore, false, 200,
         "abc"},
    };
    for (const auto &c : cases) {
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            const Outcome got = parse(c.method, c.bytes, piece);
            EXPECT_EQ(got.status, c.status) << c.name << " " << piece;
            EXPECT_EQ(got.statusCode, c.statusCode) << c.name << " " << piece;
            EXPECT_EQ(got.body, c.body) << c.name << " " << piece;
            // In pieces, the one that ends the answer may end with it, before
            // the bytes that follow it.
            if (c.status == Status::Complete && (piece == 0 || c.keepAlive)) {
                EXPECT_EQ(got.keepAlive, c.keepAlive) << c.name << " " << piece;
            }
        }
    }
}

// A head that does not parse was no HTTP answer; a body that does not parse is
// a broken answer, with its status.
TEST(HttpAnswerParser, TellsNoAnswerFromABrokenOne)
{
    const Outcome garbage = parse("POST", "SSH-2.0-OpenSSH\r\n", 0);
    EXPECT_EQ(garbage.status, Status::Failed);
    EXPECT_TRUE(garbage.notHttp);
    const Outcome broken = parse("POST", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 0);
    EXPECT_EQ(broken.status, Status::Failed);
    EXPECT_FALSE(broken.notHttp);
    EXPECT_EQ(broken.statusCode, 200);
}

} // namespace
