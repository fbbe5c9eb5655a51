#include "core/broadcast/NarrowcastProgress.h"

#include "core/util/Json.h"

namespace Ostrel {

NarrowcastProgress NarrowcastProgress::parse(const QByteArray &bytes)
{
    const Json::Lenient answer(bytes);
    NarrowcastProgress progress;
    progress.phase = answer.string(u"phase").value_or(QStringLiteral("waiting"));
    progress.successCount = answer.integer(u"successCount");
    progress.failureCount = answer.integer(u"failureCount");
    progress.targetCount = answer.integer(u"targetCount");
    progress.errorCode = answer.integer(u"errorCode");
    progress.failedDescription = answer.string(u"failedDescription");
    return progress;
}

QString NarrowcastProgress::failureText() const
{
    switch (errorCode.value_or(-1)) {
    case 2:
        return QStringLiteral("符合條件的人太少（LINE 規定至少 50 位），沒有送出。請放寬條件。");
    case 3:
        return QStringLiteral("這筆群發 LINE 已經受理過。");
    case 4:
        return QStringLiteral("標籤名單少於 50 位，沒有送出。");
    case 5:
        return QStringLiteral("符合條件的人比可用額度多，依你的選擇整批取消，沒有送出。");
    default:
        return QStringLiteral("LINE 沒有送出：") + failedDescription.value_or(QStringLiteral("內部錯誤"));
    }
}

} // namespace Ostrel
