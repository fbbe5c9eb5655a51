/*
 * Cuts a text into lines in one pass, dropping the break characters.
 */
#include "core/store/TextLines.h"

#include "core/util/Text.h"

namespace Ostrel::TextLines {

QStringList split(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (Text::isLineBreak(text.at(i).unicode())) {
            lines.append(text.sliced(start, i - start).toString());
            start = i + 1;
        }
    }
    // Also runs after a final break or for an empty text: "a\n" gives "a" and "", and "" gives one
    // empty line.
    lines.append(text.sliced(start).toString());
    return lines;
}

} // namespace Ostrel::TextLines
