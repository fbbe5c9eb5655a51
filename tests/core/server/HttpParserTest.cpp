/*
 * Feeds raw bytes to the HTTP parser in pieces of many sizes and checks the requests, stops and
 * failure statuses that come out, then checks path extraction and routing. Two drivers play the
 * part of a connection: parseAll() sends everything through feed(), while parseInPlace() copies
 * body bytes into room the parser hands out. Both pass each step to record(), which takes finished
 * requests and stops at a failure. After a head the parser has to be fed again even when no bytes
 * are left, since a request without a body completes only then.
 */
#include "core/server/HttpParser.h"
#include "core/server/HttpRouter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Ostrel;
using Status = HttpParser::Status;

namespace {

// Feeds the bytes in pieces of `piece` bytes (0: all at once), stepping past the
// stops the way a connection does, and collects every complete request.
struct Outcome
{
    QList<HttpRequest> requests;
    // Counted apart from the requests: a head with no matching request means its body failed or
    // was cut short.
    int heads = 0;
    // Stays empty for input that merely ends too early, so truncation and refusal can be told
    // apart.
    std::optional<int> failure;
};

// Takes in what one step of the parser ended with: true to go on, false after
// a failure. A step that ends a head is followed by an empty feed.
bool record(HttpParser &parser, const HttpParser::Step &step, Outcome &out, bool &feedEmpty)
{
    // If a GET is the last thing in the input, its head uses up all the bytes. Without the extra
    // feed the driver would stop here and the request would never come out.
    if (step.status == Status::HeadComplete) {
        ++out.heads;
        feedEmpty = true;
    } else if (step.status == Status::MessageComplete) {
        // Taking the request also readies the parser for the next one on the same connection.
        out.requests.append(parser.takeRequest());
    } else if (step.status == Status::Failed) {
        out.failure = parser.failureStatus();
        return false;
    }
    return true;
}

// Feeds the window from offset to available, which grows by one piece only once the parser has
// used it up. With 20 bytes and pieces of 7 the window ends at 7, 14 and 20; bytes a step leaves
// over are offered again in the next one.
Outcome parseAll(HttpParser &parser, const QByteArray &bytes, qsizetype piece = 0)
{
    Outcome out;
    qsizetype offset = 0;
    qsizetype available = piece == 0 ? bytes.size() : qMin(piece, bytes.size());
    bool feedEmpty = false;
    // The guard ends the loop if a parser neither consumes, completes nor fails, so such a bug
    // shows as a failed expectation and not as a hang.
    for (int guard = 0; guard < 1000000; ++guard) {
        // With feedEmpty set the window is not widened, so a head that ended exactly at its edge
        // is followed by a feed of zero bytes.
        if (offset >= available && !feedEmpty) {
            if (available >= bytes.size())
                break;
            available = qMin(bytes.size(), available + (piece == 0 ? bytes.size() : piece));
        }
        feedEmpty = false;
        const auto step = parser.feed(QByteArrayView(bytes).sliced(offset, available - offset));
        offset += step.consumed;
        if (!record(parser, step, out, feedEmpty))
            break;
    }
    return out;
}

// Nothing separates "hello" from "GET", so a body boundary off by one byte spoils the second
// method. The "Empty:" field has no value, which has to differ from a field that is absent.
const QByteArray twoPipelined = "POST /webhook/abc?x=1 HTTP/1.1\r\n"
                                "Host: 127.0.0.1\r\n"
                                "X-Line-Signature: c2ln\r\n"
                                "Content-Length: 5\r\n"
                                "\r\n"
                                "hello"
                                "GET /health HTTP/1.1\r\n"
                                "Host: 127.0.0.1\r\n"
                                "Empty:\r\n"
                                "\r\n";

// The parameter is the piece size handed to parseAll(), with 0 for the whole input at once.
class PieceSizes : public ::testing::TestWithParam<qsizetype>
{
};

TEST_P(PieceSizes, PipelinedRequestsComeOutWholeWhateverTheSplit)
{
    HttpParser parser;
    const Outcome out = parseAll(parser, twoPipelined, GetParam());
    ASSERT_FALSE(out.failure);
    ASSERT_EQ(out.requests.size(), 2);
    EXPECT_EQ(out.heads, 2);
    const HttpRequest &post = out.requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/webhook/abc?x=1");
    EXPECT_EQ(post.path(), "/webhook/abc");
    // Sent as "X-Line-Signature" and looked up in lower case: names match without regard to case.
    EXPECT_EQ(post.header("x-line-signature"), QByteArray("c2ln"));
    EXPECT_EQ(post.contentLength, 5u);
    EXPECT_EQ(post.body, "hello");
    EXPECT_TRUE(post.keepAlive);
    const HttpRequest &get = out.requests[1];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.path(), "/health");
    EXPECT_FALSE(get.hasBody());
    // A field that is present but empty gives an empty value, a missing one gives nullopt.
    EXPECT_EQ(get.header("empty"), QByteArray());
    EXPECT_EQ(get.header("missing"), std::nullopt);
}

// Size 1 splits every line end. With 64, the second piece covers bytes 64 to 127 and so holds the
// end of the first head (byte 94), the whole body and the start of the GET.
INSTANTIATE_TEST_SUITE_P(Splits, PieceSizes, ::testing::Values(0, 1, 2, 7, 64));

// The stop lets a caller look at the head, and refuse the request, before any of the body is taken
// in.
TEST(HttpParser, StopsAfterTheHeadBeforeReadingTheBody)
{
    HttpParser parser;
    const QByteArray bytes = "POST /webhook HTTP/1.1\r\nContent-Length: 2000000\r\n\r\nabc";
    const auto step = parser.feed(bytes);
    ASSERT_EQ(step.status, Status::HeadComplete);
    EXPECT_EQ(step.consumed, bytes.size() - 3); // the body bytes are left for later
    // A declared length above the cap is the caller's to refuse; nothing failed yet.
    EXPECT_EQ(parser.request().contentLength, 2000000u);
    EXPECT_TRUE(parser.request().body.isEmpty());
}

// Feeds like a connection that takes the rest of each body of declared length
// straight into place (bodyRoom / feedBody), up to `piece` bytes at a time (0:
// as many as there are), and everything else through feed().
Outcome parseInPlace(HttpParser &parser, const QByteArray &bytes, qsizetype piece)
{
    Outcome out;
    qsizetype offset = 0;
    bool feedEmpty = false;
    for (int guard = 0; guard < 1000000; ++guard) {
        const qsizetype rest = bytes.size() - offset;
        const qsizetype next = piece == 0 ? rest : qMin(piece, rest);
        HttpParser::Step step;
        // The first step after a head always goes through feed(), even with body bytes due. In
        // pieces of 7, the first seven bytes of a longer body are fed and the rest is copied into
        // place.
        if (!feedEmpty && parser.bodyBytesToCome() > 0) {
            const HttpParser::Room room = parser.bodyRoom(parser.bodyBytesToCome());
            // The room may be larger than the piece, so only the bytes really copied are reported
            // to feedBody().
            const qsizetype written = qMin(room.size, next);
            std::memcpy(room.data, bytes.constData() + offset, size_t(written));
            offset += written;
            step = parser.feedBody(written);
            // Zero bytes written means the input has run out in the middle of a body. feedBody(0)
            // has already handed the room back, so each bodyRoom() has its matching call.
            if (written == 0)
                break;
        } else {
            if (rest == 0 && !feedEmpty)
                break;
            step = parser.feed(QByteArrayView(bytes).sliced(offset, next));
            offset += step.consumed;
        }
        feedEmpty = false;
        if (!record(parser, step, out, feedEmpty))
            break;
        // A head at the very end of the input with its body still due lands here: the empty feed
        // asks for more and there is nothing left to give.
        if (step.status == Status::NeedMore && step.consumed == 0 && rest == 0)
            break;
    }
    return out;
}

// A body taken straight into place comes out as one fed through the parser
// does, whatever the split, with the requests after it intact.
TEST(HttpParser, BodiesTakenInPlaceComeOutAsFedOnes)
{
    // Longer than the largest piece of 65536 bytes, so the body takes several steps at every size
    // but 0. The "END" makes a lost or shifted tail visible.
    const QByteArray large = QByteArray(200 * 1024, 'b') + "END";
    const QByteArray largeThenGet = "POST /webhook HTTP/1.1\r\nContent-Length: " + QByteArray::number(large.size())
                                    + "\r\n\r\n" + large + "GET /health HTTP/1.1\r\n\r\n";
    // A chunked body never reports bytes to come, so it goes through feed() in both drivers; the
    // sized request after it shows that placing in place works again.
    const QByteArray chunked = "POST /webhook HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
                               "POST /webhook HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    const QByteArray overLimit = "POST /webhook HTTP/1.1\r\nContent-Length: 20\r\n\r\n01234567890123456789";
    // Ten of twenty declared bytes arrive: one head, no request and no failure from either driver.
    const QByteArray truncated = "POST /webhook HTTP/1.1\r\nContent-Length: 20\r\n\r\n0123456789";
    const struct
    {
        const char *name;
        QByteArray bytes;
        qsizetype maxBody;
    } cases[] = {
        {"pipelined", twoPipelined, 1048576},
        {"large then get", largeThenGet, 1048576},
        {"chunked then sized", chunked, 1048576},
        {"over the limit", overLimit, 10},
        {"truncated", truncated, 1048576},
    };
    for (const auto &c : cases) {
        // Both parsers are new for each piece size, so neither a failure nor leftover bytes can
        // carry over.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(1000), qsizetype(65536)}) {
            HttpParser::Limits limits;
            limits.maxBodyBytes = c.maxBody;
            HttpParser fed(limits);
            HttpParser inPlace(limits);
            const Outcome expected = parseAll(fed, c.bytes, piece);
            const Outcome got = parseInPlace(inPlace, c.bytes, piece);
            // The expected values come from the other driver, not from constants, so this shows
            // only that the two ways agree; other tests pin down what feed() itself gives.
            EXPECT_EQ(got.failure, expected.failure) << c.name << " " << piece;
            EXPECT_EQ(got.heads, expected.heads) << c.name << " " << piece;
            // Fatal, because the loop below indexes both lists by the same count.
            ASSERT_EQ(got.requests.size(), expected.requests.size()) << c.name << " " << piece;
            for (qsizetype i = 0; i < got.requests.size(); ++i) {
                EXPECT_EQ(got.requests[i].method, expected.requests[i].method) << c.name << " " << piece;
                EXPECT_EQ(got.requests[i].target, expected.requests[i].target) << c.name << " " << piece;
                EXPECT_EQ(got.requests[i].body, expected.requests[i].body) << c.name << " " << piece;
                EXPECT_EQ(got.requests[i].keepAlive, expected.requests[i].keepAlive) << c.name << " " << piece;
            }
        }
    }
}

// A declared length far above the limit (even one no memory could hold) costs
// no more room than the limit and one byte: that byte, once it arrives, fails
// the request as a body too large, as it would fed through feed().
TEST(HttpParser, RoomForABodyIsClampedToTheLimit)
{
    // A length far beyond any buffer, one four times the limit, and one a single byte over it all
    // have to get the same room.
    for (const QByteArray &length : {QByteArray("9000000000000000"), QByteArray("4096"), QByteArray("1025")}) {
        HttpParser::Limits limits;
        limits.maxBodyBytes = 1024;
        HttpParser parser(limits);
        const QByteArray head = "POST /webhook HTTP/1.1\r\nContent-Length: " + length + "\r\n\r\n";
        ASSERT_EQ(parser.feed(head).status,
                  Status::HeadComplete)
            << length.constData();
        EXPECT_EQ(parser.bodyBytesToCome(), length.toLongLong()) << "the declared length is still reported";
        // Part of the body first, then the rest of what the limit leaves room for.
        HttpParser::Room room = parser.bodyRoom(parser.bodyBytesToCome());
        // 1024 for the limit and 1 for the byte that proves the body too long.
        ASSERT_EQ(room.size, 1025) << length.constData();
        std::memset(room.data, 'x', 1000);
        ASSERT_EQ(parser.feedBody(1000).status, Status::NeedMore);
        // Asked for again after feedBody() instead of going on with the old pointer; 1025 - 1000
        // leaves 25.
        room = parser.bodyRoom(parser.bodyBytesToCome());
        ASSERT_EQ(room.size, 25) << length.constData();
        std::memset(room.data, 'x', 25);
        // These 25 bytes bring the total to 1025, one over the limit. The request fails only now,
        // not when the head declared its length.
        ASSERT_EQ(parser.feedBody(25).status, Status::Failed) << length.constData();
        EXPECT_EQ(parser.failureStatus(), 413);
        // The byte over the limit must not be left in the body.
        EXPECT_LE(parser.request().body.size(), 1024);
    }
}

TEST(HttpParser, CountsTheBodyBytesToCome)
{
    HttpParser parser;
    // Before any head there is no body to wait for.
    EXPECT_EQ(parser.bodyBytesToCome(), 0);
    const QByteArray head = "POST /webhook HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    ASSERT_EQ(parser.feed(head).status, Status::HeadComplete);
    EXPECT_EQ(parser.bodyBytesToCome(), 10);
    // Room can be asked for straight after the head, with no empty feed in between.
    const HttpParser::Room room = parser.bodyRoom(10);
    ASSERT_EQ(room.size, 10);
    std::memcpy(room.data, "0123", 4);
    EXPECT_EQ(parser.feedBody(4).status, Status::NeedMore);
    // 10 declared less 4 taken.
    EXPECT_EQ(parser.bodyBytesToCome(), 6);
    // The body shows only the bytes reported, not the ten for which room was made.
    EXPECT_EQ(parser.request().body, "0123");
    EXPECT_EQ(parser.bodyRoom(100).size, 6) << "never more room than the body has bytes to come";
    EXPECT_EQ(parser.feedBody(0).status, Status::NeedMore); // nothing came: the room is given back
    EXPECT_EQ(parser.request().body, "0123");
    // The two ways can be mixed within one body: four bytes were placed, and feed() brings the
    // other six.
    EXPECT_EQ(parser.feed("456789").status, Status::MessageComplete);
    EXPECT_EQ(parser.bodyBytesToCome(), 0);
    EXPECT_EQ(parser.takeRequest().body, "0123456789");

    // The same parser goes on after takeRequest(), now with a body whose length is not known in
    // advance.
    ASSERT_EQ(parser.feed("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n").status, Status::HeadComplete);
    EXPECT_EQ(parser.bodyBytesToCome(), 0) << "a chunked body has no length to take in place";
}

// A chunked body declares no total, so the cap can be checked only against a running sum: 5 + 5 =
// 10 just fits, while 5 + 6 = 11 fails with 413.
TEST(HttpParser, ChunkedBodiesAreCountedAsTheyArrive)
{
    HttpParser::Limits limits;
    limits.maxBodyBytes = 10;
    {
        HttpParser parser(limits);
        const Outcome out = parseAll(parser, "POST /w HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                             "5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n");
        ASSERT_FALSE(out.failure);
        ASSERT_EQ(out.requests.size(), 1);
        EXPECT_TRUE(out.requests[0].chunked);
        EXPECT_EQ(out.requests[0].body, "helloworld"); // exactly at the cap
    }
    {
        HttpParser parser(limits);
        const Outcome out = parseAll(parser, "POST /w HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                             "5\r\nhello\r\n6\r\nworld!\r\n0\r\n\r\n");
        EXPECT_EQ(out.failure, 413);
        EXPECT_TRUE(out.requests.isEmpty());
    }
}

TEST(HttpParser, LimitsGiveTheirStatus)
{
    HttpParser::Limits small;
    // "/0123456789abcde" is exactly 16 bytes; one more letter makes 17 and gives 414.
    small.maxTargetBytes = 16;
    // One name byte and 32 value bytes make 33, one over this limit.
    small.maxHeaderFieldBytes = 32;
    // Two fields of 27 bytes sum to 54, over this limit, though each one is within the 32 allowed
    // for a single field.
    small.maxHeaderListBytes = 48;
    small.maxHeaderFields = 3;
    small.maxBodyBytes = 4;

    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::optional<int> failure;
    };
    const QByteArray field30(26, 'v'); // "X: " + 26 = 27 bytes of name and value
    const Case cases[] = {
        {"target at the limit", "GET /0123456789abcde HTTP/1.1\r\n\r\n", std::nullopt},
        {"target over the limit", "GET /0123456789abcdef HTTP/1.1\r\n\r\n", 414},
        {"one field over its limit", "GET / HTTP/1.1\r\nX: " + QByteArray(32, 'v') + "\r\n\r\n", 431},
        {"field list over its limit", "GET / HTTP/1.1\r\nA: " + field30 + "\r\nB: " + field30 + "\r\n\r\n", 431},
        {"three fields", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", std::nullopt},
        {"four fields", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 431},
        {"body at the cap", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", std::nullopt},
        {"malformed request line", "GET\r\n\r\n", 400},
        {"both length and chunked", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"bad content length", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        // A new parser for each case, since most of them end in a failure.
        HttpParser parser(small);
        const Outcome out = parseAll(parser, c.bytes);
        EXPECT_EQ(out.failure, c.failure) << c.name;
        // A case within the limits also has to yield its request; the absence of a failure alone
        // would also fit input that was never finished.
        if (!c.failure) {
            EXPECT_EQ(out.requests.size(), 1) << c.name;
        }
    }
}

// Requests whose framing two readers could take differently are refused, so
// the body that is verified is the body the sender framed. Each is fed whole
// and byte by byte, since a check that looks at the bytes around a span must
// not depend on where the pieces end.
TEST(HttpParser, RefusesAmbiguousFraming)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // The cases cover stray bytes around a span, transfer codings other than a single "chunked",
    // and folded lines, which one reader may join to the value before and another may not.
    const Case cases[] = {
        // A forgiving reader takes the lone CR as the end of the head and the
        // body as "elloG": the body boundary moves by one byte.
        {"lone CR ending the head", "POST /webhook HTTP/1.1\r\nContent-Length: 5\r\n\rhelloGET / HTTP/1.1\r\n\r\n"},
        {"chunk data followed by junk", "POST /w HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n"},
        {"space inside a header name", "GET / HTTP/1.1\r\nX-Line Signature: c2ln\r\n\r\n"},
        {"byte above 0x7f in the target", "GET /webhook/\xc3\xa9 HTTP/1.1\r\n\r\n"},
        {"empty header name", "GET / HTTP/1.1\r\n: x\r\n\r\n"},
        {"empty transfer encoding", "POST / HTTP/1.1\r\nTransfer-Encoding:\r\n\r\n"},
        {"empty transfer encoding beside a length",
         "POST / HTTP/1.1\r\nTransfer-Encoding:\r\nContent-Length: 3\r\n\r\nabc"},
        {"a coding before chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
        {"a coding other than chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 1\r\n\r\na"},
        {"chunked named twice", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"line folded with a space", "GET / HTTP/1.1\r\nX-Line-Signature: c2ln\r\n bW9yZQ==\r\n\r\n"},
        {"line folded with a tab", "GET / HTTP/1.1\r\nX-A: one\r\n\ttwo\r\n\r\n"},
        {"fold after an empty value", "GET / HTTP/1.1\r\nX-A:\r\n two\r\n\r\n"},
        {"fold after a blank value", "GET / HTTP/1.1\r\nX-A: \t\r\n \t two\r\nX-B: 1\r\n\r\n"},
    };
    for (const Case &c : cases) {
        // Pieces of 1 part every CR from its LF and every line end from the space that begins a
        // fold.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(5)}) {
            HttpParser parser;
            const Outcome out = parseAll(parser, c.bytes, piece);
            EXPECT_EQ(out.failure, 400) << c.name << " in pieces of " << piece;
            // No request may slip out before the failure; in the lone CR case a forgiving parser
            // would already have delivered one.
            EXPECT_TRUE(out.requests.isEmpty()) << c.name << " in pieces of " << piece;
        }
    }
}

TEST(HttpParser, HeaderValuesLoseSurroundingWhiteSpace)
{
    // Values with white space before, after, inside and alone, and a coding name with a capital
    // letter and a trailing space.
    const QByteArray bytes = "POST /w HTTP/1.1\r\n"
                             "X-Line-Signature: c2ln \t \r\n"
                             "X-Inner:  a  b\t\r\n"
                             "X-Blank: \t \r\n"
                             "Transfer-Encoding: Chunked \r\n"
                             "\r\n"
                             "0\r\n\r\n";
    // In small pieces the trailing white space arrives before the line end that shows it was
    // trailing, so trimming cannot rely on seeing both together.
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
        HttpParser parser;
        const Outcome out = parseAll(parser, bytes, piece);
        ASSERT_FALSE(out.failure) << piece;
        ASSERT_EQ(out.requests.size(), 1) << piece;
        const HttpRequest &r = out.requests[0];
        EXPECT_EQ(r.header("x-line-signature"), QByteArray("c2ln"));
        EXPECT_EQ(r.header("x-inner"), QByteArray("a  b")); // white space inside stays
        // A value of white space alone becomes empty, but the field still counts as present.
        EXPECT_EQ(r.header("x-blank"), QByteArray());
        // "Chunked " is recognised after trimming and without regard to case; otherwise the body
        // would be framed wrongly.
        EXPECT_TRUE(r.chunked);
    }
}

TEST(HttpParser, CountsRepeatedHeaders)
{
    HttpParser parser;
    const Outcome out = parseAll(parser, "POST / HTTP/1.1\r\nX-Line-Signature: a\r\nx-line-signature: b\r\n"
                                         "Content-Length: 0\r\n\r\n");
    ASSERT_EQ(out.requests.size(), 1);
    // The two fields and the name asked for are written in three different cases and still count
    // as one name. A caller can use the count to notice a repeated field, which a single value
    // from header() would not reveal.
    EXPECT_EQ(out.requests[0].headerCount("X-LINE-SIGNATURE"), 2);
    EXPECT_EQ(out.requests[0].headerCount("content-length"), 1);
    EXPECT_EQ(out.requests[0].headerCount("missing"), 0);
}

TEST(HttpParser, KeepAliveFollowsVersionAndConnectionHeader)
{
    struct Case
    {
        QByteArray bytes;
        bool keepAlive;
    };
    // HTTP/1.1 keeps the connection unless told to close it, HTTP/1.0 closes it unless told to
    // keep it. A request to upgrade also ends with false.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n", false},
        // HTTP/1.0 has no chunked coding: the connection ends after such a request.
        {"POST / HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true},
    };
    for (const Case &c : cases) {
        HttpParser parser;
        const Outcome out = parseAll(parser, c.bytes);
        ASSERT_EQ(out.requests.size(), 1) << c.bytes.constData();
        EXPECT_EQ(out.requests[0].keepAlive, c.keepAlive) << c.bytes.constData();
    }
}

TEST(HttpRequest, PathDropsQueryFragmentAndAuthority)
{
    // A target in absolute form loses its scheme and host, and the scheme may be in capitals. With
    // nothing after the host the path is "/", not empty.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"/webhook", "/webhook"},
        {"/webhook/abc?x=1&y=2", "/webhook/abc"},
        {"/health#top", "/health"},
        {"http://127.0.0.1:8787/webhook?x", "/webhook"},
        {"HTTP://example.com", "/"},
    };
    for (const auto &[target, path] : cases) {
        HttpRequest request;
        // Set directly, without a parser, so path() has to work from the target alone.
        request.target = target;
        EXPECT_EQ(request.path(), path) << target.constData();
    }
}

TEST(HttpRouter, MatchesMethodPathAndParameters)
{
    HttpRouter router;
    // Each route answers its own index, so a match shows which route it found.
    const auto answering = [](int index) {
        HttpRoute route;
        // The index comes back in the status: route 2 answers 202.
        route.onRequest = [index](HttpExchange &) { return HttpResponse::empty(200 + index); };
        return route;
    };
    router.add("GET", QStringLiteral("health"), answering(0));
    router.add("POST", QStringLiteral("webhook"), answering(1));
    // A segment that begins with a colon matches any one non-empty segment and stores its decoded
    // text under that name.
    router.add("POST", QStringLiteral("webhook/:account"), answering(2));

    struct Case
    {
        QByteArray method;
        QByteArray path;
        int route; // index of the route, -1 for none
        QString account;
    };
    // The path is cut at its slashes before decoding, so "%2F" is one parameter holding "/", while
    // "a/b" is two segments and matches nothing. Leading, doubled and trailing slashes are not
    // smoothed over either, and HEAD does not fall back to the GET route.
    const Case cases[] = {
        {"GET", "/health", 0, {}},
        {"POST", "/health", -1, {}},
        {"HEAD", "/health", -1, {}},
        {"POST", "/webhook", 1, {}},
        {"GET", "/webhook", -1, {}},
        {"POST", "/webhook/1a2b3c4d", 2, QStringLiteral("1a2b3c4d")},
        {"POST", "/webhook/a%20b", 2, QStringLiteral("a b")},
        // Percent-encoded or not, the same text.
        {"POST", "/webhook/%E5%B8%B3%E8%99%9F", 2, QStringLiteral("帳號")},
        {"POST", "/webhook/\xE5\xB8\xB3\xE8\x99\x9F", 2, QStringLiteral("帳號")},
        {"POST", "/webhook/%2F", 2, QStringLiteral("/")},
        {"POST", "/webhook/", -1, {}},
        {"POST", "/webhook/a/b", -1, {}},
        {"POST", "//webhook", -1, {}},
        {"POST", "webhook", -1, {}},
        {"GET", "/", -1, {}},
    };
    for (const Case &c : cases) {
        const auto match = router.match(c.method, c.path);
        if (c.route < 0) {
            EXPECT_FALSE(match) << c.method.constData() << ' ' << c.path.constData();
            continue;
        }
        ASSERT_TRUE(match) << c.method.constData() << ' ' << c.path.constData();
        HttpExchange exchange;
        EXPECT_EQ(match->route->onRequest(exchange).status, 200 + c.route) << c.path.constData();
        // For routes without a parameter, value() gives a null string, which equals the empty
        // account in the table.
        EXPECT_EQ(match->parameters.value(QStringLiteral("account")), c.account);
    }
}

} // namespace
