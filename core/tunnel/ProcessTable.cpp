/*
 * Supplies the process table shared by the whole program and a strict parser for process
 * identifiers stored as text.
 */
#include "core/tunnel/ProcessTable.h"

#include "core/tunnel/ProcProcessTable.h"

#include <limits>

namespace Ostrel {

const ProcessTable &ProcessTable::system()
{
    static const ProcProcessTable table;
    return table;
}

std::optional<qint32> ProcessTable::parseProcessId(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (trimmed[0] == u'+' || trimmed[0] == u'-') {
        negative = trimmed[0] == u'-';
        i = 1;
    }
    if (i == trimmed.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // One above the maximum passes here because -2147483648 has that magnitude; without the
        // minus the range check below refuses it. Stopping early also keeps long digit strings
        // from overflowing the 64-bit value.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    // Zero and negative numbers are returned too, so a caller that sends signals must check the
    // range itself.
    return qint32(value);
}

} // namespace Ostrel
