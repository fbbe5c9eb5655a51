/*
 * Decides which addresses webhook traffic may be forwarded to and which customer texts are left to
 * the other services, and converts these settings to JSON and back. An address is checked by
 * validate, which relies on pointsAtThisSystem to refuse loops; validURLs runs the same check
 * again on each stored entry whenever it is called.
 */
#include "core/settings/ForwardSettings.h"

#include "core/util/Json.h"
#include "core/util/Text.h"

#include <QHostAddress>

#include <limits>
#include <optional>

namespace Ostrel {

namespace {

// The host names our own public tunnel address or this computer: a request there
// comes straight back to us. A name ending in a full stop is the same name.
bool pointsAtThisSystem(const QString &urlHost)
{
    QString host = urlHost.toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    const QStringView tunnel = ForwardSettings::quickTunnelDomain;
    // The name must be the tunnel domain itself or end in it after a dot. For
    // "abc.trycloudflare.com" label is 4 and the character at 3 is the dot, so it matches;
    // "mytrycloudflare.com" gives 2 with a "y" at 1 and does not.
    const qsizetype label = host.size() - tunnel.size();
    if (host.endsWith(tunnel) && (label == 0 || host.at(label - 1) == u'.'))
        return true;
    if (host == u"localhost")
        return true;
    // Parses only literal IP addresses and looks nothing up, so any other host name ends as a null
    // address and is let through.
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    return address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv4)
           || address == QHostAddress(QHostAddress::AnyIPv6);
}

} // namespace

std::optional<QString> ForwardSettings::validate(const QString &address)
{
    const QString trimmed = Text::trimmedWhitespace(address);
    if (trimmed.isEmpty())
        return QStringLiteral("請輸入網址");

    const QUrl url(trimmed, QUrl::StrictMode);
    // Text without a scheme, such as "example.com", stops here with the format message instead of
    // the https one.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QStringLiteral("網址格式不正確");

    if (url.scheme().toLower() != u"https")
        return QStringLiteral("LINE 只接受 https 開頭的網址");

    if (pointsAtThisSystem(url.host()))
        return QStringLiteral("這是Vorsk自己的網址，轉發過去會造成無限循環");

    return std::nullopt;
}

QList<QUrl> ForwardSettings::validURLs() const
{
    QList<QUrl> result;
    for (const QString &entry : urls) {
        // A returned text means refusal, so a true result skips the entry.
        if (validate(entry))
            continue;
        const QUrl url(Text::trimmedSpaces(entry), QUrl::StrictMode);
        if (url.isValid())
            result.append(url);
    }
    return result;
}

bool ForwardSettings::isIgnored(const QString &text) const
{
    const QString message = Text::trimmedWhitespace(text);
    if (message.isEmpty())
        return false;
    // Folded only once there is a keyword to compare it with: most accounts
    // have none, and a long message costs a transform of all of it.
    std::optional<QString> foldedMessage;
    for (const QString &entry : ignoredKeywords) {
        const QString keyword = Text::trimmedWhitespace(entry);
        if (keyword.isEmpty())
            continue;
        // Set before the first whole-message comparison, which dereferences it; in contains mode
        // it stays empty and is not read.
        if (!ignoreContains && !foldedMessage)
            foldedMessage = Text::foldWidthAndCase(message);
        const bool matches = ignoreContains ? message.contains(keyword, Qt::CaseInsensitive)
                                            : *foldedMessage == Text::foldWidthAndCase(keyword);
        if (matches)
            return true;
    }
    return false;
}

QJsonObject ForwardSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("urls"), Json::stringArray(urls)},
        {QStringLiteral("ignoredKeywords"), Json::stringArray(ignoredKeywords)},
        {QStringLiteral("ignoreContains"), ignoreContains},
        {QStringLiteral("welcomeWhenForwarding"), welcomeWhenForwarding},
        {QStringLiteral("alertEnabled"), alertEnabled},
        {QStringLiteral("alertAfterFailures"), alertAfterFailures},
        {QStringLiteral("detectedPreviousURL"), detectedPreviousURL},
    };
}

std::optional<ForwardSettings> ForwardSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    ForwardSettings settings;
    // The addresses are not validated on reading: a refused one stays in the list and is left out
    // by validURLs.
    settings.urls = r.strings(u"urls");
    settings.ignoredKeywords = r.strings(u"ignoredKeywords");
    settings.ignoreContains = r.boolean(u"ignoreContains");
    settings.welcomeWhenForwarding = r.boolean(u"welcomeWhenForwarding");
    settings.alertEnabled = r.boolean(u"alertEnabled");
    // At least one failure: a threshold of none would raise the alert on success.
    settings.alertAfterFailures = r.integer(u"alertAfterFailures", 1, std::numeric_limits<int>::max());
    settings.detectedPreviousURL = r.string(u"detectedPreviousURL");
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
