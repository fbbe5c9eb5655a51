#pragma once

// Starting the application at login, through an XDG autostart entry in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart). When the installation ships an
// autostart entry of its own (the agent entry, in <prefix>/share/vorsk beside the
// program's bin folder), that entry is what gets registered; otherwise an entry
// that starts the running program is written. The choice is made afresh on every
// call, and each choice has its own file name, so the state read is always the
// state of the entry that would be registered.
//
// No state is kept here: the entry file is the registration. Any thread.

#include "core/util/Expected.h"

#include <QString>

namespace Ostrel::LoginItem {

enum class Status {
    NotRegistered,    // no entry
    Enabled,          // the entry is there and its program too
    RequiresApproval, // the entry is there but the desktop's autostart settings turned it off
    NotFound,         // the entry names a program that is not there
    Unknown,          // the entry cannot be read as an autostart entry
};

// The agent entry shipped with the installation, and the entry written for the
// program itself when there is none.
inline const QString agentEntryName = QStringLiteral("com.quarmel.vorsk.agent.desktop");
inline const QString applicationEntryName = QStringLiteral("com.quarmel.vorsk.desktop");

// <folder of the program>/../share/vorsk/com.quarmel.vorsk.agent.desktop
QString bundledAgentFile();
bool hasBundledAgent();

// The autostart folder, and the entry file of the current choice in it.
QString autostartDirectory();
QString entryFile();

Status status();
bool isEnabled();

// Writes (on) or removes (off) the entry of the current choice. The error names
// the file and the system's reason.
Result setEnabled(bool on);

// The text of a status for the system page; "未知" for anything unknown.
QString description(Status status);
QString statusDescription();

// The entry written for the program when the installation ships none.
QByteArray applicationEntry(const QString &program);

} // namespace Ostrel::LoginItem
