#pragma once

// The parser of the answers a kept-alive client connection reads
// (KeepAliveHttp): one answer at a time, over llhttp, knowing nothing of
// sockets, so that the bytes a host sends can be fuzzed without one.
//
// Interim answers (1xx) are skipped: the answer is the one that follows. The
// answer to HEAD announces a body it does not carry; 204 and 304 end at their
// head whatever their fields say (bytes after it then keep the connection from
// being reused). An answer whose length is
// the connection's end is complete once finish() is told that end. Bytes after
// a complete answer were not asked for: such a connection must not be reused.
// A head that does not parse was no HTTP answer (notHttp); a body that does
// not parse is a broken answer.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace Ostrel {

class HttpAnswerParser final
{
public:
    struct Answer
    {
        int statusCode = 0; // 0: no head yet
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // values trimmed
    };

    enum class Status {
        NeedMore, // every byte was taken; the answer is not complete
        Complete, // answer() is whole
        Failed,   // reason() says why; the connection must close
    };

    struct Step
    {
        Status status = Status::NeedMore;
        // After Complete: the connection may carry the next request (the host
        // keeps it open and nothing came after the answer).
        bool keepAlive = false;
        // After Failed: the head did not parse, so this was no HTTP answer.
        bool notHttp = false;
    };

    HttpAnswerParser();
    ~HttpAnswerParser();
    HttpAnswerParser(const HttpAnswerParser &) = delete;
    HttpAnswerParser &operator=(const HttpAnswerParser &) = delete;

    // A new answer, to a request with `method`.
    void start(const QByteArray &method);
    // Bytes of the answer as they arrive, in pieces of any size. After
    // Complete or Failed nothing more may be fed until start().
    Step feed(QByteArrayView data);
    // The connection ended: an answer whose length is that end is complete.
    void finish();

    // A head of a final (not interim) answer has been read.
    bool headComplete() const;
    bool complete() const;
    const Answer &answer() const;
    Answer takeAnswer();
    // After Failed: llhttp's explanation.
    QString reason() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace Ostrel
