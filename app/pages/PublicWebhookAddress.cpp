/*
 * Joins the tunnel's public address and the account's webhook path, first trimming every trailing
 * slash from the address; a missing, invalid or empty address gives no result.
 */
#include "app/pages/PublicWebhookAddress.h"

#include <QUrl>

namespace OstrelApp {

std::optional<QString> publicWebhookAddress(const Ostrel::TunnelState &tunnel, const Ostrel::LineAccount &account)
{
    const std::optional<QUrl> base = tunnel.publicURL();
    if (!base || !base->isValid() || base->isEmpty())
        return std::nullopt;
    QString text = base->toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text + u'/' + account.webhookPath();
}

} // namespace OstrelApp
