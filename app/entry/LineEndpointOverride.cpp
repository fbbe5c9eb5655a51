/*
 * Reads two environment variables and returns them as one pair of endpoints, or nothing unless
 * both are http or https URLs on a loopback IP address.
 */
#include "app/entry/LineEndpointOverride.h"

#include <QHostAddress>

#include <cstdio>

namespace OstrelApp {

namespace {

std::optional<QUrl> loopbackUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return std::nullopt;
    const QHostAddress host(url.host());
    if (host.isNull() || !host.isLoopback())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<Ostrel::LineEndpoints> lineEndpointOverride(const QProcessEnvironment &environment)
{
    const QString api = environment.value(QStringLiteral("VORSK_LINE_API_URL"));
    const QString data = environment.value(QStringLiteral("VORSK_LINE_DATA_URL"));
    if (api.isEmpty() && data.isEmpty())
        return std::nullopt;
    const auto apiUrl = loopbackUrl(api);
    const auto dataUrl = loopbackUrl(data);
    // An empty text is no valid URL, so setting just one variable drops both.
    if (!apiUrl || !dataUrl) {
        std::fputs("Vorsk：VORSK_LINE_API_URL 與 VORSK_LINE_DATA_URL 只接受本機（loopback）位址，已忽略。\n", stderr);
        return std::nullopt;
    }
    return Ostrel::LineEndpoints{*apiUrl, *dataUrl};
}

} // namespace OstrelApp
