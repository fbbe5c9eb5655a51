#pragma once

// The CSV files the shop exports (conversations, a broadcast's recipients): UTF-8
// with a byte-order mark, so that spreadsheets take it as UTF-8, lines joined by
// "\n", written as a whole or not at all.

#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::CsvFile {

// `value` in double quotes, its quotes doubled; a value that a spreadsheet would
// read as a formula gets a leading apostrophe: one that starts with a tab or a
// carriage return, or whose first character after leading white space, control
// and format characters (a byte-order mark, a line feed, NBSP) is = + - or @,
// compatibility forms (the full-width "＝") read as their plain characters.
// Every field of a file goes through here, so all are quoted alike.
QString field(QString value);

// Writes the lines to `path`; nothing on success, otherwise "無法寫入檔案：" and
// the system's reason.
std::optional<QString> write(const QString &path, const QStringList &lines);

} // namespace Ostrel::CsvFile
