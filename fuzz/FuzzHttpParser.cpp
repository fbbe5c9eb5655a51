// Feeds arbitrary bytes to the webhook server's request parser the way a
// connection does: in pieces, stepping past the stops after each head and each
// message. The first input byte picks the piece size, so splits are fuzzed too,
// and whether the rest of a body of declared length is put straight into place
// (bodyRoom / feedBody, asking for the whole declared length as the connection
// does). A message after which the connection would not stay open (Connection:
// close, an Upgrade, CONNECT) is the last one read, as on a connection: what
// follows belongs to another protocol or to nobody. A CONNECT request ends at
// its head, whatever length it declares.
// Any crash, sanitizer report or broken promise of the parser ends the run.

#include "core/server/HttpParser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using Ostrel::HttpParser;
using Ostrel::HttpRequest;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkRequest(const HttpRequest &request, const HttpParser::Limits &limits, bool complete)
{
    check(request.target.size() <= limits.maxTargetBytes);
    check(request.headers.size() <= limits.maxHeaderFields);
    check(request.body.size() <= limits.maxBodyBytes);
    qsizetype listBytes = 0;
    for (const auto &[name, value] : request.headers) {
        check(!name.isEmpty());
        check(!value.endsWith(' ') && !value.endsWith('\t'));
        listBytes += name.size() + value.size();
    }
    check(listBytes <= limits.maxHeaderListBytes);
    // A complete message holds exactly the body its head declared; CONNECT has
    // none (its bytes after the head are the tunnel's) and ends the connection.
    if (complete && request.method == "CONNECT") {
        check(request.body.isEmpty());
        check(!request.keepAlive);
    } else if (complete && request.contentLength && !request.chunked) {
        check(quint64(request.body.size()) == *request.contentLength);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = qsizetype(data[0] % 16) + 1;
    const bool inPlace = (data[0] & 0x10) != 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    HttpParser::Limits limits;
    limits.maxTargetBytes = 256; // small limits, so the fuzzer reaches them
    limits.maxHeaderFieldBytes = 128;
    limits.maxHeaderListBytes = 512;
    limits.maxHeaderFields = 8;
    limits.maxBodyBytes = 1024;
    HttpParser parser(limits);

    qsizetype offset = 0;
    qsizetype available = qMin(piece, bytes.size());
    bool again = false; // a stop was reached: feed the rest (possibly nothing) once more
    for (int guard = 0; guard < 1000000; ++guard) {
        if (offset >= available && !again) {
            if (available >= bytes.size())
                break;
            available = qMin(bytes.size(), available + piece);
        }
        HttpParser::Step step;
        const qsizetype toCome = parser.bodyBytesToCome();
        if (inPlace && !again && toCome > 0) {
            const qsizetype before = parser.request().body.size();
            const HttpParser::Room room = parser.bodyRoom(toCome);
            check(room.size > 0 && room.size <= toCome && before + room.size <= limits.maxBodyBytes + 1);
            const qsizetype written = qMin(room.size, available - offset);
            std::memcpy(room.data, bytes.data() + offset, size_t(written));
            step = parser.feedBody(written);
            check(step.consumed == written);
            check(step.status == HttpParser::Status::Failed || parser.request().body.size() == before + written);
            check(step.status == HttpParser::Status::Failed || parser.bodyBytesToCome() == toCome - written
                  || step.status == HttpParser::Status::MessageComplete);
        } else {
            step = parser.feed(bytes.sliced(offset, available - offset));
        }
        again = false;
        check(step.consumed >= 0 && step.consumed <= available - offset);
        offset += step.consumed;
        switch (step.status) {
        case HttpParser::Status::NeedMore:
            check(offset == available);
            break;
        case HttpParser::Status::HeadComplete:
            checkRequest(parser.request(), limits, false);
            again = true;
            break;
        case HttpParser::Status::MessageComplete: {
            checkRequest(parser.request(), limits, true);
            // The connection answers and closes after a message it may not keep
            // the connection open for.
            if (!parser.takeRequest().keepAlive)
                return 0;
            again = true;
            break;
        }
        case HttpParser::Status::Failed: {
            const int status = parser.failureStatus();
            check(status == 400 || status == 413 || status == 414 || status == 431);
            return 0;
        }
        }
    }
    return 0;
}
