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
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty()
           && allowedHosts.contains(url.host().toLower());
}

std::optional<QUrl> UpdateManifest::downloadURL(const QSet<QString> &allowedHosts) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!isAllowed(parsed, allowedHosts))
        return std::nullopt;
    return parsed;
}

std::optional<UpdateManifest::PackageKind> UpdateManifest::packageKind() const
{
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
    if (!r.ok() || m.version.isEmpty() || !isDigest(m.sha256))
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
    if (build)
        o.insert(QStringLiteral("build"), double(*build));
    if (size)
        o.insert(QStringLiteral("size"), double(*size));
    Json::insertOptional(o, QStringLiteral("publishedAt"), publishedAt);
    Json::insertOptional(o, QStringLiteral("minimumSystem"), minimumSystem);
    return o;
}

} // namespace Ostrel
