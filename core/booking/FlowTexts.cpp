/*
 * Holds the wording of the booking and the quote dialogue as one shared constant set each.
 */
#include "core/booking/FlowTexts.h"

namespace Ostrel {

const FlowTexts &FlowTexts::booking()
{
    // The sentences are matched to the members by position, so their order must follow the
    // declaration: cancelled, summaryHeader, confirmPrompt, confirmAgain, gaveUp.
    static const FlowTexts texts{
        QStringLiteral("好的，已取消這次預約。有需要隨時再告訴我 😊"),
        QStringLiteral("請確認預約內容："),
        QStringLiteral("以上正確嗎？回「是」送出預約，回「改」修改其中一項。"),
        QStringLiteral("以上正確嗎？"),
        QStringLiteral("不好意思，我一直沒看懂，這次預約先停在這裡 🙏"),
    };
    return texts;
}

const FlowTexts &FlowTexts::quote()
{
    // Unlike the booking set, the last sentence tells the customer that the answers already given
    // are kept.
    static const FlowTexts texts{
        QStringLiteral("好的，這次先不記錄。有需要隨時再告訴我 😊"),
        QStringLiteral("跟您確認需求："),
        QStringLiteral("以上正確嗎？回「是」送出，回「改」修改其中一項。"),
        QStringLiteral("以上正確嗎？"),
        QStringLiteral("不好意思，我一直沒看懂，這次先停在這裡，已經填的內容會先幫您留著 🙏"),
    };
    return texts;
}

} // namespace Ostrel
