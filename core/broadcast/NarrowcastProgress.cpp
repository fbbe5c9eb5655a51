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

} // namespace Ostrel
