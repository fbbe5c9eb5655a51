#include "core/line/LineWebhookBody.h"

#include "core/util/Json.h"

#include <QByteArrayView>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ostrel {

namespace {

// From this size on a body's top level is skimmed before Qt's parser sees it.
constexpr qsizetype skimFrom = 64 * 1024;
// Nesting of a skipped member beyond this is left to Qt's parser.
constexpr int skimDepth = 64;
// Nesting within "events" beyond this is left to Qt's parser.
constexpr int framingDepth = 256;

// The end of the run of bytes from `at` that stand for themselves in a JSON
// string: ASCII from the space up, but the quote and the backslash. Sixteen bytes at a
// time where the processor allows: a large member is mostly such a run.
const char *plainRun(const char *at, const char *end)
{
    const auto plain = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
    };
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Signed, a byte from 0x80 up is below the space too.
    const auto special = [&](const char *p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                            _mm_cmplt_epi8(v, space));
    };
    while (end - at >= 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(special(at), special(at + 16)),
                                         _mm_or_si128(special(at + 32), special(at + 48)));
        if (_mm_movemask_epi8(any) != 0)
            break;
        at += 64;
    }
    while (end - at >= 16) {
        if (const int mask = _mm_movemask_epi8(special(at)); mask != 0)
            return at + __builtin_ctz(unsigned(mask));
        at += 16;
    }
#endif
    while (at < end && plain(*at))
        ++at;
    return at;
}

// A forward-only reader of a body's top level. It finds the extents of the
// values of "destination" and "events" (framing only: Qt's parser checks them
// later, in the same context) and checks every other member against a narrow
// form of JSON that Qt's parser certainly accepts as it stands: ASCII and
// well-formed UTF-8 without noncharacters, the standard escapes but no
// surrogate, plain decimal numbers of up to fifteen digits on either side of
// the point, bounded nesting. Whatever lies outside that form, including every
// error, makes run() give up, and the whole body goes to Qt's parser as it
// always did: what is accepted, refused and how never depends on the skim.
class Skim
{
public:
    explicit Skim(QByteArrayView bytes) : m_at(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    // True when the top level has the narrow form and both extents were found.
    bool run();
    // At '[' of an array of objects in the narrow form, all of it: the extent
    // of each object, in order.
    bool checkedObjects(QList<QByteArrayView> &objects);

    std::optional<QByteArrayView> destination;
    std::optional<QByteArrayView> events;
    qsizetype skipped = 0; // bytes of the other members' values

private:
    void space()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    bool take(char c)
    {
        if (m_at >= m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    bool checkedString(bool &escaped);
    bool checkedUtf8();
    bool checkedValue(int depth);
    bool checkedNumber();
    bool literal(const char *word);
    bool framedString();
    bool framedContainer();

    const char *m_at;
    const char *m_end;
};

bool Skim::run()
{
    space();
    if (!take('{'))
        return false;
    space();
    while (true) {
        if (m_at >= m_end || *m_at != '"')
            return false;
        const char *keyStart = m_at + 1;
        bool escaped = false;
        if (!checkedString(escaped) || escaped)
            return false;
        const QByteArrayView key(keyStart, m_at - 1 - keyStart);
        space();
        if (!take(':'))
            return false;
        space();
        const char *valueStart = m_at;
        if (key == "destination") {
            if (destination)
                return false; // which one Qt keeps is Qt's business
            if (m_at < m_end && *m_at == '"') {
                if (!framedString())
                    return false;
            } else if (!literal("null")) {
                return false;
            }
            destination = QByteArrayView(valueStart, m_at - valueStart);
        } else if (key == "events") {
            if (events || m_at >= m_end || *m_at != '[' || !framedContainer())
                return false;
            events = QByteArrayView(valueStart, m_at - valueStart);
        } else {
            if (!checkedValue(1))
                return false;
            skipped += m_at - valueStart;
        }
        space();
        if (take(',')) {
            space();
            continue;
        }
        if (!take('}'))
            return false;
        break;
    }
    space();
    return m_at == m_end && events;
}

// At the opening quote; ends after the closing one.
bool Skim::checkedString(bool &escaped)
{
    ++m_at;
    while (true) {
        m_at = plainRun(m_at, m_end);
        if (m_at >= m_end)
            return false;
        const auto c = static_cast<unsigned char>(*m_at);
        if (c == '"') {
            ++m_at;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c >= 0x80) {
            if (!checkedUtf8())
                return false;
            continue;
        }
        // What is left is a backslash.
        escaped = true;
        if (m_end - m_at < 2)
            return false;
        const char e = m_at[1];
        if (std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0') {
            m_at += 2;
            continue;
        }
        if (e != 'u' || m_end - m_at < 6)
            return false;
        uint unit = 0;
        for (int i = 2; i < 6; ++i) {
            const char h = m_at[i];
            uint digit;
            if (h >= '0' && h <= '9')
                digit = uint(h - '0');
            else if (h >= 'a' && h <= 'f')
                digit = uint(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                digit = uint(h - 'A' + 10);
            else
                return false;
            unit = unit * 16 + digit;
        }
        if ((unit >= 0xD800 && unit <= 0xDFFF) || (unit >= 0xFDD0 && unit <= 0xFDEF) || unit >= 0xFFFE)
            return false;
        m_at += 6;
    }
}

// One well-formed UTF-8 sequence that is not a noncharacter.
bool Skim::checkedUtf8()
{
    const auto *s = reinterpret_cast<const unsigned char *>(m_at);
    const qsizetype left = m_end - m_at;
    const unsigned char lead = s[0];
    int length;
    uint point;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong form
        else if (lead == 0xED)
            high = 0x9F; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return false;
    }
    if (left < length || s[1] < low || s[1] > high)
        return false;
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return false;
        point = (point << 6) | (s[i] & 0x3F);
    }
    if ((point >= 0xFDD0 && point <= 0xFDEF) || (point & 0xFFFE) == 0xFFFE)
        return false;
    m_at += length;
    return true;
}

bool Skim::checkedValue(int depth)
{
    if (m_at >= m_end)
        return false;
    switch (*m_at) {
    case '"': {
        bool escaped = false;
        return checkedString(escaped);
    }
    case '{':
    case '[': {
        if (depth > skimDepth)
            return false;
        const bool object = *m_at == '{';
        const char close = object ? '}' : ']';
        ++m_at;
        space();
        if (take(close))
            return true;
        while (true) {
            if (object) {
                bool escaped = false;
                if (m_at >= m_end || *m_at != '"' || !checkedString(escaped))
                    return false;
                space();
                if (!take(':'))
                    return false;
                space();
            }
            if (!checkedValue(depth + 1))
                return false;
            space();
            if (take(close))
                return true;
            if (!take(','))
                return false;
            space();
        }
    }
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default:
        return checkedNumber();
    }
}

bool Skim::checkedObjects(QList<QByteArrayView> &objects)
{
    space();
    if (!take('['))
        return false;
    space();
    if (!take(']')) {
        while (true) {
            const char *start = m_at;
            if (m_at >= m_end || *m_at != '{' || !checkedValue(1))
                return false;
            objects.append(QByteArrayView(start, m_at - start));
            space();
            if (take(']'))
                break;
            if (!take(','))
                return false;
            space();
        }
    }
    space();
    return m_at == m_end;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)? with at most fifteen digits before and after
// the point: a double holds every such number, so no parser refuses one.
bool Skim::checkedNumber()
{
    take('-');
    const auto digits = [this] {
        const char *start = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return m_at - start;
    };
    const char *whole = m_at;
    const qsizetype wholeDigits = digits();
    if (wholeDigits == 0 || wholeDigits > 15 || (wholeDigits > 1 && *whole == '0'))
        return false;
    if (take('.')) {
        const qsizetype fraction = digits();
        if (fraction == 0 || fraction > 15)
            return false;
    }
    // An exponent, or anything else glued to the number, is left to Qt.
    return m_at < m_end && std::strchr(" \t\n\r,]}", *m_at) != nullptr && *m_at != '\0';
}

bool Skim::literal(const char *word)
{
    const qsizetype length = qsizetype(std::strlen(word));
    if (m_end - m_at < length || std::memcmp(m_at, word, size_t(length)) != 0)
        return false;
    m_at += length;
    return m_at < m_end && std::strchr(" \t\n\r,]}", *m_at) != nullptr && *m_at != '\0';
}

// At the opening quote; ends after the closing one. Escapes are followed only
// as far as they decide where the string ends.
bool Skim::framedString()
{
    const char *start = ++m_at;
    while (true) {
        const auto *quote = static_cast<const char *>(std::memchr(m_at, '"', size_t(m_end - m_at)));
        if (!quote)
            return false;
        qsizetype backslashes = 0;
        while (quote - backslashes > start && quote[-backslashes - 1] == '\\')
            ++backslashes;
        m_at = quote + 1;
        if (backslashes % 2 == 0)
            return true;
    }
}

// At '[' or '{'; ends after the matching bracket.
bool Skim::framedContainer()
{
    char open[framingDepth];
    int depth = 0;
    while (m_at < m_end) {
        const char c = *m_at;
        if (c == '"') {
            if (!framedString())
                return false;
            continue;
        }
        ++m_at;
        if (c == '[' || c == '{') {
            if (depth == framingDepth)
                return false;
            open[depth++] = c;
        } else if (c == ']' || c == '}') {
            if (depth == 0 || open[depth - 1] != (c == ']' ? '[' : '{'))
                return false;
            if (--depth == 0)
                return true;
        }
    }
    return false;
}

} // namespace

std::optional<LineWebhookBody::Parts> LineWebhookBody::skim(QByteArrayView bytes)
{
    Skim skim(bytes);
    if (!skim.run())
        return std::nullopt;
    return Parts{skim.destination, *skim.events, skim.skipped};
}

namespace {

// Gives each event the text it came in, when the body's events array (as Qt
// read it) is in the narrow form: then each of its objects is plain JSON that
// Qt reads alone exactly as it did in the body. Otherwise the events keep no
// text, and whoever stores one encodes it.
void keepEventTexts(LineWebhookBody &body, QByteArrayView eventsArray)
{
    QList<QByteArrayView> objects;
    Skim skim(eventsArray);
    if (!skim.checkedObjects(objects) || objects.size() != body.events.size())
        return;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        LineEvent &event = body.events[i];
        event.origin = std::make_shared<const LineEvent::Origin>(LineEvent::Origin{objects.at(i).toByteArray(), event});
    }
}

} // namespace

std::optional<LineWebhookBody> LineWebhookBody::decode(const QByteArray &bytes)
{
    // Where the events array lies, when the top level is in the narrow form
    // (then it is the one Qt's parser reads: no repeated or escaped key).
    const auto parts = skim(bytes);
    std::optional<LineWebhookBody> body;
    // For a large body, worth it only when the other members are a good part of it.
    if (bytes.size() >= skimFrom && parts && parts->skipped >= bytes.size() / 4) {
        // The two members Qt would have read, in a document of their own:
        // their values stand at the same depth as in the body, so Qt reads
        // (or refuses) them exactly as it would have there.
        QByteArray kept;
        kept.reserve(parts->events.size() + (parts->destination ? parts->destination->size() : 0) + 32);
        kept.append("{\"events\":").append(parts->events);
        if (parts->destination)
            kept.append(",\"destination\":").append(*parts->destination);
        kept.append('}');
        const auto object = Json::parseObject(kept);
        if (!object)
            return std::nullopt;
        body = fromJson(*object);
    } else {
        const auto object = Json::parseObject(bytes);
        if (!object)
            return std::nullopt;
        body = fromJson(*object);
    }
    if (body && parts)
        keepEventTexts(*body, parts->events);
    return body;
}

QJsonObject LineWebhookBody::toJson() const
{
    QJsonObject object{{QStringLiteral("events"), Json::recordArray(events)}};
    Json::insertOptional(object, QStringLiteral("destination"), destination);
    return object;
}

std::optional<LineWebhookBody> LineWebhookBody::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    LineWebhookBody body;
    body.destination = r.optString(u"destination");
    body.events = r.records<LineEvent>(u"events");
    if (!r.ok())
        return std::nullopt;
    return body;
}

} // namespace Ostrel
