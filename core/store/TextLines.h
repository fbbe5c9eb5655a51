#pragma once

// Line splitting as the knowledge texts use it: a break at every single line-break
// character (U+000A to U+000D, U+0085, U+2028, U+2029), so a carriage return and a
// line feed end two lines with an empty one between them.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace Ostrel::TextLines {

QStringList split(QStringView text);

} // namespace Ostrel::TextLines
