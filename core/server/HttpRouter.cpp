#include "core/server/HttpRouter.h"

#include <QUrl>

namespace Ostrel {

void HttpRouter::add(QByteArray method, const QString &pattern, HttpRoute route)
{
    m_routes.append({std::move(method), pattern.split(u'/'), std::move(route)});
}

std::optional<HttpRouter::Match> HttpRouter::match(QByteArrayView method, QByteArrayView path) const
{
    if (!path.startsWith('/'))
        return std::nullopt;
    const QList<QByteArray> segments = path.sliced(1).toByteArray().split('/');
    for (const Entry &entry : m_routes) {
        if (entry.method != method || entry.segments.size() != segments.size())
            continue;
        Match found{&entry.route, {}};
        bool matches = true;
        for (qsizetype i = 0; i < segments.size() && matches; ++i) {
            const QString &want = entry.segments[i];
            if (want.startsWith(u':')) {
                const QString value = QUrl::fromPercentEncoding(segments[i]);
                matches = !value.isEmpty();
                found.parameters.insert(want.mid(1), value);
            } else {
                matches = QString::fromUtf8(segments[i]) == want;
            }
        }
        if (matches)
            return found;
    }
    return std::nullopt;
}

} // namespace Ostrel
