/*
 * Derives the display text and the yes-or-no classifications of a failed call from its stored
 * status, message and body alone.
 */
#include "core/line/LineAPIError.h"

namespace Ostrel {

QString LineAPIError::errorDescription() const
{
    return QStringLiteral("LINE API ") + QString::number(statusCode) + QStringLiteral("：") + message;
}

bool LineAPIError::isAlreadyAccepted() const
{
    return statusCode == 409;
}

bool LineAPIError::isQuotaExceeded() const
{
    return statusCode == 429 && (message + body).toLower().contains(u"monthly limit");
}

bool LineAPIError::isInvalidReplyToken() const
{
    return statusCode == 400 && (body.contains(u"Invalid reply token") || body.toLower().contains(u"reply token"));
}

bool LineAPIError::isNetworkError() const
{
    // Zero is not negative, so a request unsent for want of a token doesn't count.
    return statusCode < 0;
}

} // namespace Ostrel
