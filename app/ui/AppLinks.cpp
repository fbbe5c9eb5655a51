#include "app/ui/AppLinks.h"

#include "app/ui/AppLinksConfig.h"

#include <QDesktopServices>

namespace OstrelApp::AppLinks {

namespace {

// Only a secure web address is ever opened.
QUrl secure(const char *text)
{
    const QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() ? url : QUrl();
}

std::function<void(const QUrl &)> &opener()
{
    static std::function<void(const QUrl &)> o;
    return o;
}

} // namespace

QUrl youtube()
{
    static const QUrl url = secure(VORSK_SUPPORT_YOUTUBE_URL);
    return url;
}

QUrl website()
{
    static const QUrl url = secure(VORSK_SUPPORT_WEBSITE_URL);
    return url;
}

QUrl lineOA()
{
    static const QUrl url = secure(VORSK_SUPPORT_LINE_URL);
    return url;
}

QString lineOAId()
{
    return QStringLiteral(VORSK_SUPPORT_LINE_ID);
}

QString supportEmail()
{
    return QStringLiteral(VORSK_SUPPORT_EMAIL);
}

QString version()
{
    const QString built = QStringLiteral(VORSK_APP_VERSION);
    return built.isEmpty() ? QStringLiteral("0.1.0") : built;
}

void open(const QUrl &url)
{
    if (!url.isValid())
        return;
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void setOpener(std::function<void(const QUrl &)> o)
{
    opener() = std::move(o);
}

} // namespace OstrelApp::AppLinks
