#include "core/server/HttpRequest.h"

namespace Ostrel {

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

qsizetype HttpRequest::headerCount(QByteArrayView name) const
{
    qsizetype count = 0;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

QByteArray HttpRequest::path() const
{
    QByteArrayView rest(target);
    // Absolute form ("http://host/webhook"): what matters is the path after the authority.
    for (QByteArrayView scheme : {QByteArrayView("http://"), QByteArrayView("https://")}) {
        if (rest.size() >= scheme.size() && rest.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0) {
            rest = rest.sliced(scheme.size());
            const qsizetype slash = rest.indexOf('/');
            rest = slash < 0 ? QByteArrayView("/") : rest.sliced(slash);
            break;
        }
    }
    qsizetype end = rest.size();
    for (char stop : {'?', '#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    return rest.first(end).toByteArray();
}

} // namespace Ostrel
