/*
 * Turns the version document into a checked record and back, and holds the address rule for the
 * whole update path. `fromJson` refuses a document whose version or digest is unusable, but it
 * does not judge the address. That is left to `downloadURL`, which needs the caller's host list
 * and applies `isAllowed`, the same test `UpdateClient` uses for documents and redirects.
 */
#include "core/update/UpdateManifest.h"

#include "core/update/Changelog.h"
#include "core/util/Json.h"

#include <algorithm>

namespace Ostrel {

namespace {

bool isDigest(const QString &text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

} // namespace

bool UpdateManifest::isNewer(const QString &reference) const
{
    return Changelog::isNewer(version, reference);
}

bool UpdateManifest::isAllowed(const QUrl &url, const QSet<QString> &allowedHosts)
{
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString host = url.host().toLower();
    const int port = url.port();
    // `port()` is -1 when the address names none, so an explicit 443 counts as the default. A host
    // on port 8443 matches only an entry ending in ":8443", not the bare host.
    if (port == -1 || port == 443)
        return allowedHosts.contains(host);
    return allowedHosts.contains(host + u':' + QString::number(port));
}

std::optional<QUrl> UpdateManifest::downloadURL(const QSet<QString> &allowedHosts) const
{
    // Strict parsing rejects a malformed address, where the default mode would try to repair it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!isAllowed(parsed, allowedHosts))
        return std::nullopt;
    return parsed;
}

std::optional<UpdateManifest::PackageKind> UpdateManifest::packageKind() const
{
    // `fileName` looks at the path only, so a query after "x.deb" does not change the kind.
    const QString name = QUrl(url).fileName();
    if (name.endsWith(u".deb", Qt::CaseInsensitive))
        return PackageKind::Deb;
    if (name.endsWith(u".AppImage", Qt::CaseInsensitive))
        return PackageKind::AppImage;
    return std::nullopt;
}

std::optional<QString> UpdateManifest::publishedDay() const
{
    if (!publishedAt)
        return std::nullopt;
    return publishedAt->left(10);
}

std::optional<UpdateManifest> UpdateManifest::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    UpdateManifest m;
    m.version = r.string(u"version");
    m.build = r.optInteger64(u"build");
    m.url = r.string(u"url");
    m.sha256 = r.string(u"sha256");
    m.size = r.optInteger64(u"size");
    m.publishedAt = r.optString(u"publishedAt");
    m.minimumSystem = r.optString(u"minimumSystem");
    // The version goes into the package's file name and into log lines.
    const bool controls = std::any_of(m.version.begin(), m.version.end(), [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Other_Format
               || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
    });
    // A negative size must not get through, because `download` uses the size as its byte limit.
    if (!r.ok() || m.version.isEmpty() || controls || !isDigest(m.sha256) || (m.size && *m.size < 0))
        return std::nullopt;
    return m;
}

QJsonObject UpdateManifest::toJson() const
{
    QJsonObject o{
        {QStringLiteral("version"), version},
        {QStringLiteral("url"), url},
        {QStringLiteral("sha256"), sha256},
    };
    // Absent optional values leave their key out. JSON numbers are doubles, exact for whole
    // numbers up to 2^53.
    if (build)
        o.insert(QStringLiteral("build"), double(*build));
    if (size)
        o.insert(QStringLiteral("size"), double(*size));
    Json::insertOptional(o, QStringLiteral("publishedAt"), publishedAt);
    Json::insertOptional(o, QStringLiteral("minimumSystem"), minimumSystem);
    return o;
}

} // namespace Ostrel
