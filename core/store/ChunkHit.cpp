/*
 * Builds a passage's prompt text, putting its heading first when it has one.
 */
#include "core/store/ChunkHit.h"

namespace Ostrel {

QString ChunkHit::textForPrompt() const
{
    if (heading.isEmpty())
        return content;
    return QStringLiteral("【") + heading + QStringLiteral("】\n") + content;
}

} // namespace Ostrel
