/*
 * Deletes unfilled placeholders from the caller's string in place, using a pattern that is built
 * once and then reused.
 */
#include "core/booking/BookingFlowPlaceholders.h"

#include <QRegularExpression>

namespace Ostrel::BookingFlow {

void removeLeftoverPlaceholders(QString &text)
{
    static const QRegularExpression re(QStringLiteral("\\{[^{}\\n]{1,20}\\}"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    text.remove(re);
}

} // namespace Ostrel::BookingFlow
