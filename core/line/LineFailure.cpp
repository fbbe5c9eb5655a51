/*
 * Words a failure for display or logs: LineFailure hands over to whichever error its variant
 * holds, and LineDecodingError appends `what` unless empty.
 */
#include "core/line/LineFailure.h"

namespace Ostrel {

QString LineDecodingError::errorDescription() const
{
    if (what.isEmpty())
        return QStringLiteral("無法解讀 LINE 的回應");
    return QStringLiteral("無法解讀 LINE 的回應：") + what;
}

QString LineFailure::errorDescription() const
{
    if (const auto *api = apiError())
        return api->errorDescription();
    return std::get<LineDecodingError>(m_failure).errorDescription();
}

} // namespace Ostrel
