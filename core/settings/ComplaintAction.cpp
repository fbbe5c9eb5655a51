/*
 * Maps each complaint action to the Chinese label shown for it.
 */
#include "core/settings/ComplaintAction.h"

namespace Ostrel {

QString complaintActionLabel(ComplaintAction action)
{
    switch (action) {
    case ComplaintAction::Handoff:
        return QStringLiteral("直接轉接專人");
    case ComplaintAction::Offer:
        return QStringLiteral("先問顧客要不要轉接專人");
    case ComplaintAction::Ignore:
        return QStringLiteral("不特別處理，照一般問題回答");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace Ostrel
