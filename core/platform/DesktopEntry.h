#pragma once

// The small part of the freedesktop.org desktop-entry format that the autostart
// entry needs: reading the keys of the "[Desktop Entry]" group, escaping a value,
// and quoting or reading the program of an Exec line. A program path can hold
// spaces, quotes, "$" or "%", and none of them may change what the session starts.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace Ostrel::DesktopEntry {

inline const QString groupName = QStringLiteral("Desktop Entry");

// The unescaped values of the "[Desktop Entry]" group's unlocalised keys; absent
// when the text has no such group. Comments and other groups are skipped.
std::optional<QHash<QString, QString>> parse(const QByteArray &text);

// A value as written after "key=": backslash, line breaks, tab and a leading
// space escaped.
QString escapeValue(const QString &value);

// One Exec argument: double-quoted (with ", `, $ and \ escaped) when it holds a
// reserved character, and "%" doubled so it is never read as a field code. The
// result is still to go through escapeValue.
QString quoteExecArgument(const QString &argument);

// The program (first argument) of an unescaped Exec value, unquoted; empty when
// the value has none or its quoting is broken.
QString execProgram(const QString &exec);

} // namespace Ostrel::DesktopEntry
