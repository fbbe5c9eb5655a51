/*
 * Builds identifiers from random UUIDs and checks UUID text, refusing the all-zero one along with
 * malformed input.
 */
#include "core/util/Ids.h"

#include <QUuid>

namespace Ostrel::Ids {

QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString shortId()
{
    return uuidText().left(8).toLower();
}

bool isUuidText(const QString &text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

} // namespace Ostrel::Ids
