// Feeds arbitrary bytes to the parser of the answers that LINE's servers send
// the kept-alive client (HttpAnswerParser, as KeepAliveHttp's connections use
// it): in pieces whose size the first input byte picks, to a request whose
// method it picks too (HEAD or not), up to the end of the answer, a failure or
// the end of the input, which is the connection's end (finish()).
// Any crash, sanitizer report or broken promise of the parser ends the run.

#include "core/line/HttpAnswerParser.h"

#include <cstdint>
#include <cstdlib>

using Ostrel::HttpAnswerParser;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkAnswer(const HttpAnswerParser &parser, bool head)
{
    const HttpAnswerParser::Answer &answer = parser.answer();
    // A complete answer is a final one, with a status llhttp accepts.
    check(answer.statusCode >= 200 && answer.statusCode <= 999);
    check(parser.headComplete());
    // The answer to HEAD, and 204 and 304, carry no body.
    if (head || answer.statusCode == 204 || answer.statusCode == 304)
        check(answer.body.isEmpty());
    for (const auto &[name, value] : answer.headers)
        check(value == value.trimmed());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = qsizetype(data[0] % 32) + 1;
    const bool head = (data[0] & 0x20) != 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    HttpAnswerParser parser;
    parser.start(head ? QByteArrayLiteral("HEAD") : QByteArrayLiteral("POST"));
    for (qsizetype offset = 0; offset < bytes.size(); offset += piece) {
        const HttpAnswerParser::Step step = parser.feed(bytes.sliced(offset, qMin(piece, bytes.size() - offset)));
        switch (step.status) {
        case HttpAnswerParser::Status::NeedMore:
            check(!parser.complete());
            break;
        case HttpAnswerParser::Status::Complete:
            check(parser.complete());
            checkAnswer(parser, head);
            return 0;
        case HttpAnswerParser::Status::Failed:
            check(!parser.complete());
            check(step.notHttp == !parser.headComplete());
            check(!parser.reason().isEmpty());
            return 0;
        }
    }
    // The connection ends: an answer whose length is that end is complete.
    parser.finish();
    if (parser.complete())
        checkAnswer(parser, head);
    const HttpAnswerParser::Answer taken = parser.takeAnswer();
    check(parser.answer().statusCode == 0 && parser.answer().body.isEmpty());
    (void)taken;
    return 0;
}
