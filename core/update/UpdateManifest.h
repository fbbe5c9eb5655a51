#pragma once

// The update service's version document: the newest version, where its package
// lies and how to recognise it. The package is a Linux package named by the
// address ("….deb" or "….AppImage").
//
// The SHA-256 digest is required: it is what lets the program hand a download
// to the installer at all, so a document without one (or with a text that is no
// digest) is refused like any other malformed document.

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace Ostrel {

struct UpdateManifest
{
    enum class PackageKind { Deb, AppImage };

    QString version;                  // dotted, never empty
    std::optional<qint64> build{};    // carried, not evaluated
    QString url;                      // the package's address
    QString sha256;                   // 64 hexadecimal digits, either case
    std::optional<qint64> size{};     // bytes
    std::optional<QString> publishedAt{};
    std::optional<QString> minimumSystem{}; // carried, not acted on

    // True when `version` is newer than `reference` (Changelog::isNewer).
    bool isNewer(const QString &reference) const;
    // The address when it is https with a host that, lower-cased, is one of
    // `allowedHosts`; nothing otherwise.
    std::optional<QUrl> downloadURL(const QSet<QString> &allowedHosts) const;
    // Whether an address may carry the package, the version document or the
    // release notes: https, no user information, to an allowed host (lower-cased)
    // on the default port; a host on another port is allowed only as
    // "host:port".
    static bool isAllowed(const QUrl &url, const QSet<QString> &allowedHosts);
    // The kind the address's file name names; nothing for any other file.
    std::optional<PackageKind> packageKind() const;
    // The first ten characters of publishedAt (the day).
    std::optional<QString> publishedDay() const;

    // Strict; unknown keys are ignored, optional keys may be missing or null.
    static std::optional<UpdateManifest> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    friend bool operator==(const UpdateManifest &, const UpdateManifest &) = default;
};

} // namespace Ostrel
