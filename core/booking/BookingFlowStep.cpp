/*
 * Names a dialogue step with a fixed Chinese label, adding the question's name when the step asks
 * one.
 */
#include "core/booking/BookingFlowStep.h"

namespace Ostrel::BookingFlow {

QString Step::label() const
{
    switch (kind) {
    case Kind::AskField:
        // An AskField step without a field yields just 「問」, so the empty optional is not
        // dereferenced.
        return u"問" + (field ? field->name : QString());
    case Kind::AskDate:
        return QStringLiteral("問日期");
    case Kind::AskTime:
        return QStringLiteral("問時間");
    case Kind::AskWhichField:
        return QStringLiteral("問要改哪項");
    case Kind::Confirm:
        return QStringLiteral("確認");
    case Kind::Done:
        return QStringLiteral("完成");
    case Kind::Cancelled:
        return QStringLiteral("取消");
    }
    return {};
}

} // namespace Ostrel::BookingFlow
