#include "core/server/HttpRouter.h"

#include <QUrl>

namespace Ostrel {

void HttpRouter::add(QByteArray method, const QString &pattern, HttpRoute route)
{
    QList<QByteArray> segments;
    QList<QString> names;
    for (const QString &segment : pattern.split(u'/')) {
        segments.append(segment.toUtf8());
        names.append(segment.startsWith(u':') ? segment.mid(1) : QString());
    }
    m_routes.append({std::move(method), std::move(segments), std::move(names), std::move(route)});
}

std::optional<HttpRouter::Match> HttpRouter::match(QByteArrayView method, QByteArrayView path) const
{
    if (!path.startsWith('/'))
        return std::nullopt;
    const QByteArrayView rest = path.sliced(1);
    const qsizetype count = rest.count('/') + 1;
    for (const Entry &entry : m_routes) {
        if (entry.method != method || entry.segments.size() != count)
            continue;
        Match found{&entry.route, {}};
        bool matches = true;
        qsizetype from = 0;
        for (qsizetype i = 0; i < count && matches; ++i) {
            const qsizetype slash = rest.indexOf('/', from);
            const QByteArrayView segment = rest.sliced(from, (slash < 0 ? rest.size() : slash) - from);
            from = slash + 1;
            const QByteArray &want = entry.segments[i];
            if (want.startsWith(':')) {
                // Without a '%' the decoding would change nothing; spared, it
                // costs no copy of the segment on every request.
                const QString value = segment.contains('%') ? QUrl::fromPercentEncoding(segment.toByteArray())
                                                            : QString::fromUtf8(segment);
                matches = !value.isEmpty();
                found.parameters.insert(entry.names[i], value);
            } else {
                // Byte for byte: the patterns are plain text, so this is the
                // comparison of the decoded texts.
                matches = segment == want;
            }
        }
        if (matches)
            return found;
    }
    return std::nullopt;
}

} // namespace Ostrel
