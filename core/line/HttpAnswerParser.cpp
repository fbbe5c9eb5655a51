#include "core/line/HttpAnswerParser.h"

#include <llhttp.h>

#include <utility>

namespace Ostrel {

struct HttpAnswerParser::Impl
{
    llhttp_settings_t settings{};
    llhttp_t parser{};
    bool head = false; // the request was HEAD
    Answer answer;
    QByteArray field;
    QByteArray value;
    bool headComplete = false;
    bool complete = false;

    static Impl &of(llhttp_t *parser) { return *static_cast<Impl *>(parser->data); }

    static int onHeaderField(llhttp_t *parser, const char *at, size_t length)
    {
        of(parser).field.append(at, qsizetype(length));
        return HPE_OK;
    }

    static int onHeaderValue(llhttp_t *parser, const char *at, size_t length)
    {
        of(parser).value.append(at, qsizetype(length));
        return HPE_OK;
    }

    static int onHeaderValueComplete(llhttp_t *parser)
    {
        Impl &d = of(parser);
        d.answer.headers.append({std::exchange(d.field, {}), std::exchange(d.value, {}).trimmed()});
        return HPE_OK;
    }

    static int onHeadersComplete(llhttp_t *parser)
    {
        Impl &d = of(parser);
        d.answer.statusCode = parser->status_code;
        if (parser->status_code >= 200)
            d.headComplete = true;
        // The answer to HEAD announces a body it does not carry, and 204 and
        // 304 end at their head whatever their fields say.
        return d.head || parser->status_code == 204 || parser->status_code == 304 ? 1 : 0;
    }

    static int onBody(llhttp_t *parser, const char *at, size_t length)
    {
        of(parser).answer.body.append(at, qsizetype(length));
        return HPE_OK;
    }

    static int onMessageComplete(llhttp_t *parser)
    {
        Impl &d = of(parser);
        if (parser->status_code < 200) {
            // An interim answer (100 Continue): the real one follows.
            d.answer = Answer{};
            return HPE_OK;
        }
        d.complete = true;
        return HPE_PAUSED;
    }
};

HttpAnswerParser::HttpAnswerParser() : m_impl(std::make_unique<Impl>())
{
    Impl &d = *m_impl;
    llhttp_settings_init(&d.settings);
    d.settings.on_header_field = &Impl::onHeaderField;
    d.settings.on_header_value = &Impl::onHeaderValue;
    d.settings.on_header_value_complete = &Impl::onHeaderValueComplete;
    d.settings.on_headers_complete = &Impl::onHeadersComplete;
    d.settings.on_body = &Impl::onBody;
    d.settings.on_message_complete = &Impl::onMessageComplete;
    start(QByteArray());
}

HttpAnswerParser::~HttpAnswerParser() = default;

void HttpAnswerParser::start(const QByteArray &method)
{
    Impl &d = *m_impl;
    d.head = method == "HEAD";
    d.answer = Answer{};
    d.field.clear();
    d.value.clear();
    d.headComplete = false;
    d.complete = false;
    llhttp_init(&d.parser, HTTP_RESPONSE, &d.settings);
    d.parser.data = &d;
}

HttpAnswerParser::Step HttpAnswerParser::feed(QByteArrayView data)
{
    Impl &d = *m_impl;
    // llhttp_execute needs a valid pointer even for an empty piece.
    static const char nothing = 0;
    const char *begin = data.isEmpty() ? &nothing : data.data();
    const llhttp_errno_t result = llhttp_execute(&d.parser, begin, size_t(data.size()));
    if (d.complete) {
        // Bytes after the answer were not asked for: the connection is not reused.
        const bool clean = llhttp_get_error_pos(&d.parser) == begin + data.size();
        return {Status::Complete, clean && llhttp_should_keep_alive(&d.parser) != 0, false};
    }
    if (result != HPE_OK)
        return {Status::Failed, false, !d.headComplete};
    return {};
}

void HttpAnswerParser::finish()
{
    Impl &d = *m_impl;
    // An answer without a length ends with the connection.
    if (d.headComplete && !d.complete && llhttp_message_needs_eof(&d.parser))
        (void)llhttp_finish(&d.parser);
}

bool HttpAnswerParser::headComplete() const
{
    return m_impl->headComplete;
}

bool HttpAnswerParser::complete() const
{
    return m_impl->complete;
}

const HttpAnswerParser::Answer &HttpAnswerParser::answer() const
{
    return m_impl->answer;
}

HttpAnswerParser::Answer HttpAnswerParser::takeAnswer()
{
    return std::exchange(m_impl->answer, Answer{});
}

QString HttpAnswerParser::reason() const
{
    return QString::fromLatin1(llhttp_get_error_reason(&m_impl->parser));
}

} // namespace Ostrel
