#pragma once

// One registered LINE Official Account. Its folder, files, webhook route and
// keychain prefix all derive from the identifier, so identifiers are checked
// (see isValidId) before any path is built from them.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Ostrel {

struct LineAccount
{
    // The account that takes over an older single-account installation.
    static inline const QString legacyId = QStringLiteral("default");

    QString id;
    QString name;
    int colorIndex = 0;
    QDateTime createdAt;

    // "default", or exactly 8 lower-case hexadecimal digits.
    static bool isValidId(const QString &id);

    QString keychainPrefix() const { return id == legacyId ? QString() : id; }
    QString directory() const; // created when missing
    QString settingsFile() const;
    QString databaseFile() const;
    QString webhookPath() const { return QStringLiteral("webhook/") + id; }

    QJsonObject toJson() const;
    // Strict; also refuses an identifier that isValidId rejects.
    static std::optional<LineAccount> fromJson(const QJsonValue &value);

    friend bool operator==(const LineAccount &, const LineAccount &) = default;
};

} // namespace Ostrel
