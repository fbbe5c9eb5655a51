/*
 * Maps a free-text reason to a short label; the first matching test wins, so a reason with both
 * 關鍵字 and 改期 gives 要求專人.
 */
#include "core/store/HandoffRequest.h"

#include "core/util/Text.h"

namespace Ostrel {

QString HandoffRequest::reasonLabel() const
{
    if (reason.contains(QStringLiteral("關鍵字")))
        return QStringLiteral("要求專人");
    if (reason.contains(QStringLiteral("禁止")) || reason.contains(QStringLiteral("不在範圍")))
        return QStringLiteral("敏感問題");
    if (reason.contains(QStringLiteral("改期")))
        return QStringLiteral("預約改期");
    if (!reason.isEmpty())
        return Text::prefixGraphemes(reason, 12);
    return QStringLiteral("轉人工");
}

} // namespace Ostrel
