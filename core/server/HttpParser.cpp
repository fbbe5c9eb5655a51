#include "core/server/HttpParser.h"

#include <llhttp.h>

#include <utility>

namespace Ostrel {

struct HttpParser::Impl
{
    llhttp_t parser{};
    llhttp_settings_t settings{};
    Limits limits;
    HttpRequest request;
    QByteArray field;
    QByteArray value;
    qsizetype headerListBytes = 0;
    bool started = false;
    bool headComplete = false;
    bool paused = false;
    bool failed = false;
    bool ourFailure = false; // set by a limit; llhttp may report it under another code
    int failure = 400;
    QByteArray reason;
    // Where the piece being parsed begins, and whether the bytes consumed before
    // it end in a line feed followed by nothing but spaces and tabs: together
    // they tell what lies in front of any span llhttp hands over.
    const char *pieceBegin = nullptr;
    bool blankAfterLineFeed = false;
    // Between bodyRoom() and the end of feedBody(): where the room starts in
    // the body, and how much of the body llhttp has handed over (the room's
    // bytes are in place before llhttp sees them).
    qsizetype roomAt = -1;
    qsizetype bodyTaken = 0;

    static Impl &of(llhttp_t *p) { return *static_cast<Impl *>(p->data); }

    int fail(int status, const char *why)
    {
        ourFailure = true;
        failure = status;
        reason = why;
        llhttp_set_error_reason(&parser, why);
        return HPE_USER;
    }

    void startMessage()
    {
        request = HttpRequest{};
        field.clear();
        value.clear();
        headerListBytes = 0;
        started = true;
        headComplete = false;
    }

    int addHeaderBytes(qsizetype length)
    {
        headerListBytes += length;
        if (field.size() + value.size() > limits.maxHeaderFieldBytes)
            return fail(431, "header field too large");
        if (headerListBytes > limits.maxHeaderListBytes)
            return fail(431, "header list too large");
        return HPE_OK;
    }
};

namespace {

int onMessageBegin(llhttp_t *p)
{
    HttpParser::Impl::of(p).startMessage();
    return HPE_OK;
}

int onUrl(llhttp_t *p, const char *at, size_t length)
{
    auto &d = HttpParser::Impl::of(p);
    if (d.request.target.size() + qsizetype(length) > d.limits.maxTargetBytes)
        return d.fail(414, "request target too long");
    d.request.target.append(at, qsizetype(length));
    return HPE_OK;
}

int onHeaderField(llhttp_t *p, const char *at, size_t length)
{
    auto &d = HttpParser::Impl::of(p);
    d.field.append(at, qsizetype(length));
    return d.addHeaderBytes(qsizetype(length));
}

int onHeaderFieldComplete(llhttp_t *p)
{
    auto &d = HttpParser::Impl::of(p);
    // llhttp takes ": x" as a field without a name, even in its strict mode.
    if (d.field.isEmpty())
        return d.fail(400, "empty header name");
    return HPE_OK;
}

int onHeaderValue(llhttp_t *p, const char *at, size_t length)
{
    auto &d = HttpParser::Impl::of(p);
    // A value that starts on a line of its own, after a line feed and white
    // space only, is a continuation line (obsolete line folding), which llhttp
    // joins to the field above. Folding is refused: what such a line means
    // differs from one reader to the next. (An empty value comes as an empty
    // span, which may start anywhere.)
    if (length > 0) {
        const char *front = at;
        while (front > d.pieceBegin && (front[-1] == ' ' || front[-1] == '\t'))
            --front;
        const bool continuation = front > d.pieceBegin ? front[-1] == '\n' : d.blankAfterLineFeed;
        if (continuation)
            return d.fail(400, "folded header line");
    }
    d.value.append(at, qsizetype(length));
    return d.addHeaderBytes(qsizetype(length));
}

int onHeaderValueComplete(llhttp_t *p)
{
    auto &d = HttpParser::Impl::of(p);
    if (d.request.headers.size() >= d.limits.maxHeaderFields)
        return d.fail(431, "too many header fields");
    // llhttp drops the white space before a value but keeps the white space
    // after it, which is not part of the value either.
    qsizetype end = d.value.size();
    while (end > 0 && (d.value[end - 1] == ' ' || d.value[end - 1] == '\t'))
        --end;
    d.value.truncate(end);
    d.request.headers.append({std::move(d.field), std::move(d.value)});
    d.field = {};
    d.value = {};
    return HPE_OK;
}

int onHeadersComplete(llhttp_t *p)
{
    auto &d = HttpParser::Impl::of(p);
    // A field whose value was empty may end without a value callback.
    if (!d.field.isEmpty()) {
        if (const int rc = onHeaderValueComplete(p); rc != HPE_OK)
            return rc;
    }
    d.request.method = QByteArray(llhttp_method_name(llhttp_method_t(p->method)));
    d.request.versionMajor = p->http_major;
    d.request.versionMinor = p->http_minor;
    d.request.chunked = (p->flags & F_CHUNKED) != 0;
    // llhttp lets an empty Transfer-Encoding through (beside a Content-Length
    // too) and frames "gzip, chunked" as chunked. This server decodes no
    // transfer coding but chunked, so one field holding exactly that is the only
    // Transfer-Encoding it reads; anything else leaves the framing in doubt.
    int transferEncodings = 0;
    for (const auto &[name, value] : std::as_const(d.request.headers)) {
        if (name.compare("transfer-encoding", Qt::CaseInsensitive) != 0)
            continue;
        if (++transferEncodings > 1 || value.compare("chunked", Qt::CaseInsensitive) != 0)
            return d.fail(400, "unsupported transfer encoding");
    }
    if (p->flags & F_CONTENT_LENGTH)
        d.request.contentLength = quint64(p->content_length);
    // After an Upgrade or CONNECT request the bytes belong to another protocol,
    // which this server does not speak: such a request is the connection's last.
    // HTTP/1.0 has no chunked coding, so a 1.0 peer that sent one may frame the
    // next message differently from us: its connection ends with this request.
    const bool chunkedOn10 = d.request.chunked && d.request.versionMajor == 1 && d.request.versionMinor == 0;
    d.request.keepAlive = llhttp_should_keep_alive(p) != 0 && p->upgrade == 0 && !chunkedOn10;
    if (d.request.contentLength)
        d.request.body.reserve(qsizetype(qMin<quint64>(*d.request.contentLength, quint64(d.limits.maxBodyBytes))));
    d.headComplete = true;
    return HPE_PAUSED;
}

int onBody(llhttp_t *p, const char *at, size_t length)
{
    auto &d = HttpParser::Impl::of(p);
    if (d.roomAt >= 0) {
        // Fed from the room at the body's end: the bytes are already there.
        if (at != d.request.body.constData() + d.bodyTaken)
            return d.fail(400, "body bytes out of place");
        if (d.bodyTaken + qsizetype(length) > d.limits.maxBodyBytes)
            return d.fail(413, "body too large");
        d.bodyTaken += qsizetype(length);
        return HPE_OK;
    }
    if (d.request.body.size() + qsizetype(length) > d.limits.maxBodyBytes)
        return d.fail(413, "body too large");
    d.request.body.append(at, qsizetype(length));
    return HPE_OK;
}

int onMessageComplete(llhttp_t *p)
{
    auto &d = HttpParser::Impl::of(p);
    d.request.keepAlive = d.request.keepAlive && llhttp_should_keep_alive(p) != 0;
    d.started = false;
    return HPE_PAUSED;
}

} // namespace

HttpParser::HttpParser() : HttpParser(Limits{}) {}

HttpParser::HttpParser(Limits limits) : m_impl(std::make_unique<Impl>())
{
    m_impl->limits = limits;
    llhttp_settings_init(&m_impl->settings);
    m_impl->settings.on_message_begin = onMessageBegin;
    m_impl->settings.on_url = onUrl;
    m_impl->settings.on_header_field = onHeaderField;
    m_impl->settings.on_header_field_complete = onHeaderFieldComplete;
    m_impl->settings.on_header_value = onHeaderValue;
    m_impl->settings.on_header_value_complete = onHeaderValueComplete;
    m_impl->settings.on_headers_complete = onHeadersComplete;
    m_impl->settings.on_body = onBody;
    m_impl->settings.on_message_complete = onMessageComplete;
    llhttp_init(&m_impl->parser, HTTP_REQUEST, &m_impl->settings);
    m_impl->parser.data = m_impl.get();
}

HttpParser::~HttpParser() = default;

HttpParser::Step HttpParser::feed(QByteArrayView data)
{
    Impl &d = *m_impl;
    if (d.failed)
        return {Status::Failed, 0};
    if (d.paused) {
        llhttp_resume(&d.parser);
        d.paused = false;
    }
    // llhttp_execute needs a valid pointer even for an empty piece.
    static const char nothing = 0;
    const char *begin = data.isEmpty() ? &nothing : data.data();
    d.pieceBegin = begin;
    const llhttp_errno_t rc = llhttp_execute(&d.parser, begin, size_t(data.size()));
    const auto remember = [&](qsizetype consumed) {
        for (qsizetype i = consumed - 1; i >= 0; --i) {
            if (begin[i] != ' ' && begin[i] != '\t') {
                d.blankAfterLineFeed = begin[i] == '\n';
                break;
            }
        }
        return consumed;
    };
    switch (rc) {
    case HPE_OK:
        return {Status::NeedMore, remember(data.size())};
    case HPE_PAUSED:
        // Our callbacks pause at the end of the head (the message is still
        // under way) and at the end of the message.
        d.paused = true;
        return {d.started ? Status::HeadComplete : Status::MessageComplete,
                remember(llhttp_get_error_pos(&d.parser) - begin)};
    case HPE_PAUSED_UPGRADE: {
        // An Upgrade or CONNECT request: answered like any other, but the bytes
        // after it belong to another protocol, so the connection ends with it.
        d.paused = false;
        d.failed = true; // nothing more is parsed on this connection
        d.failure = 400;
        d.reason = "upgrade not supported";
        d.request.keepAlive = false;
        d.started = false;
        return {Status::MessageComplete, llhttp_get_error_pos(&d.parser) - begin};
    }
    default:
        d.failed = true;
        if (d.ourFailure)
            return {Status::Failed, llhttp_get_error_pos(&d.parser) - begin};
        d.failure = 400;
        d.reason = QByteArray(llhttp_errno_name(rc)) + ": " + QByteArray(llhttp_get_error_reason(&d.parser));
        return {Status::Failed, llhttp_get_error_pos(&d.parser) - begin};
    }
}

qsizetype HttpParser::bodyBytesToCome() const
{
    const Impl &d = *m_impl;
    if (d.failed || !d.started || !d.headComplete || d.request.chunked || !d.request.contentLength)
        return 0;
    // A CONNECT request ends at its head: what it declares is not a body.
    if (d.parser.method == HTTP_CONNECT)
        return 0;
    // llhttp counts the declared length down as the body goes through it.
    return qsizetype(d.parser.content_length);
}

HttpParser::Room HttpParser::bodyRoom(qsizetype size)
{
    Impl &d = *m_impl;
    Q_ASSERT(size >= 0);
    d.roomAt = d.request.body.size();
    const qsizetype allowed = qMax<qsizetype>(0, d.limits.maxBodyBytes + 1 - d.roomAt);
    const qsizetype room = qMin(qMin(size, bodyBytesToCome()), allowed);
    d.request.body.resize(d.roomAt + room);
    return {d.request.body.data() + d.roomAt, room};
}

HttpParser::Step HttpParser::feedBody(qsizetype written)
{
    Impl &d = *m_impl;
    Q_ASSERT(d.roomAt >= 0 && written >= 0 && d.roomAt + written <= d.request.body.size());
    const qsizetype at = std::exchange(d.roomAt, -1);
    d.request.body.truncate(at + written);
    if (written == 0)
        return {Status::NeedMore, 0};
    d.bodyTaken = at;
    d.roomAt = at;
    const Step step = feed(QByteArrayView(d.request.body.constData() + at, written));
    d.roomAt = -1;
    // Whatever llhttp did not take as body (only after a failure) is dropped.
    d.request.body.truncate(d.bodyTaken);
    return step;
}

const HttpRequest &HttpParser::request() const
{
    return m_impl->request;
}

HttpRequest HttpParser::takeRequest()
{
    return std::exchange(m_impl->request, HttpRequest{});
}

bool HttpParser::messageStarted() const
{
    return m_impl->started;
}

int HttpParser::failureStatus() const
{
    return m_impl->failure;
}

QByteArray HttpParser::failureReason() const
{
    return m_impl->reason;
}

const HttpParser::Limits &HttpParser::limits() const
{
    return m_impl->limits;
}

} // namespace Ostrel
