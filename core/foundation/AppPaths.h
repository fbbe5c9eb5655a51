#pragma once

// Where the application keeps its data: the support folder "Vorsk" in the XDG data
// home (~/.local/share), with the account registry, the global settings, one folder
// per account, the event log's day files and the tunnel tool's files. Folders are
// created 0700 when asked for; a folder that cannot be created is still returned,
// and the first file operation in it fails for its caller.

#include "core/util/Expected.h"

#include <QString>

namespace Ostrel::AppPaths {

inline const QString bundleIdentifier = QStringLiteral("com.quarmel.vorsk");
inline const QString legacyBundleIdentifier = QStringLiteral("com.quarmel.ostrel");
inline const QString legacyFolderName = QStringLiteral("Ostrel");

// The support folder's name; process-wide, set only by screenshot mode.
QString appName();
void setAppName(const QString &name);

// The user's data folder that holds the support folder (XDG data home).
QString applicationSupportRoot();

QString supportDirectory();      // created
QString accountsFile();          // support/accounts.json
QString settingsFile();          // support/settings.json
QString databaseFile();          // support/ostrel.sqlite (older single-account layout)
QString accountsDirectory();     // created
QString accountDirectory(const QString &id); // created
QString logsDirectory();         // created
QString cloudflaredHomeDirectory(); // support/cloudflared-home (kept by the tunnel supervisor)
QString cloudflaredPidFile();       // support/cloudflared.pid
// support/cloudflared-config.yml; written with one comment line when missing.
QString cloudflaredConfigFile();

// Moves an older installation's "Ostrel" folder into the support folder; true when
// at least one entry was moved.
bool migrateLegacyFolderIfNeeded();

// Deletes the support folder with everything in it.
Result removeAllData();

} // namespace Ostrel::AppPaths
