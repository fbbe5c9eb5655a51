#pragma once

// Forwarding of an account's webhook traffic to the shop's other services: every
// verified webhook request goes unchanged (body and signature) to `urls`; texts
// matching `ignoredKeywords` are left to those services; repeated failures raise
// an owner alert. LINE sends a channel's webhooks to one address only, so this is
// how the services that had it before keep receiving them.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Ostrel {

struct ForwardSettings
{
    // The domain under which the tunnel tool's quick tunnels get their public
    // host names, i.e. where this system's own public addresses live.
    static constexpr QStringView quickTunnelDomain = u"trycloudflare.com";

    QStringList urls{}; // stored trimmed, each accepted by `validate`
    QStringList ignoredKeywords{};
    // false: a keyword matches a whole message only; true: any message containing it.
    bool ignoreContains = false;
    bool welcomeWhenForwarding = false;
    bool alertEnabled = true;
    int alertAfterFailures = 3;
    // The webhook address the account had at LINE before this system registered
    // its own, offered as a forwarding address; empty when none or dismissed.
    QString detectedPreviousURL{};

    // Absent when the address may be used for forwarding, else the text to show.
    // Refuses this system's own addresses, which would forward in a loop.
    static std::optional<QString> validate(const QString &address);
    // The entries of `urls` that `validate` accepts, parsed, in order (repeats kept).
    QList<QUrl> validURLs() const;
    bool isActive() const { return !validURLs().isEmpty(); }
    // Whether a customer's text matches one of `ignoredKeywords`.
    bool isIgnored(const QString &text) const;

    QJsonObject toJson() const;
    static std::optional<ForwardSettings> fromJson(const QJsonValue &value);

    friend bool operator==(const ForwardSettings &, const ForwardSettings &) = default;
};

} // namespace Ostrel
