#pragma once

// File helpers. The support folder holds conversations and owner IDs, so every
// folder we create is 0700 and every file we write is 0600.

#include "core/util/Expected.h"

#include <QByteArray>
#include <QString>

namespace Ostrel::Files {

// Creates the folder and any missing parents (each new one 0700). True when the
// folder exists afterwards.
bool ensureDirectory(const QString &path);

// Replaces the file as a whole: the bytes go to a temporary file in the same folder,
// which then takes the file's place. The folder must exist. The file ends up 0600.
// The error text is the system's reason, for logs and for the caller to wrap.
Expected<void, QString> writeAtomically(const QString &path, const QByteArray &bytes);

// Reads the whole file; absent when it is missing or unreadable.
std::optional<QByteArray> readAll(const QString &path);

} // namespace Ostrel::Files
