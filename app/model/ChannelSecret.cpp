#include "app/model/ChannelSecret.h"

namespace OstrelApp::ChannelSecret {

bool hasValidForm(const QString &secret)
{
    if (secret.size() != length)
        return false;
    for (const QChar c : secret) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

} // namespace OstrelApp::ChannelSecret
