#pragma once

// What the user reads when something failed: one Traditional Chinese sentence per
// failure that says what happened and what to do next. The texts of LINE, the
// model server, SQLite, Qt's network layer, cloudflared and the keyring are for the
// event log only; they never reach a page, a sheet or a notification as they are.
//
// The error records keep their own texts for the log (`errorDescription`, the
// `detail` of a database or update error); views and the model's operations that
// hand a text to a view take it from here.

#include <QFileDevice>
#include <QNetworkReply>
#include <QProcess>
#include <QString>

namespace Ostrel {

class AIError;
struct ContentDownloadError;
struct DatabaseError;
struct LineAPIError;
class LineFailure;
struct MediaError;
struct ModelError;
class TunnelState;
struct UpdateError;

} // namespace Ostrel

namespace Ostrel::ErrorText {

// Why a request never got an answer, as a clause ("找不到伺服器") to follow a
// colon: the localized form of Qt's network error.
QString network(QNetworkReply::NetworkError error);

// The LINE Messaging API client and the image-hosting client.
QString line(const LineAPIError &error);
QString line(const LineFailure &failure);
QString line(const ContentDownloadError &error);
// A read of LINE's statistics (the account's insights, a broadcast's figures):
// refusals and outages read as for any request of LINE's; a period or a
// message LINE has no figures for yet, and an answer that cannot be read, say
// so in the statistics' own words.
QString insights(const LineFailure &failure);
QString media(const MediaError &error);

// The language-model layer, before and after the engine's mapping.
QString model(const ModelError &error);
QString model(const AIError &error);

// The per-account database: the sentence for SQLite's (extended) result code,
// said of a write (the data was not saved) or of a read (the data could not
// be read).
enum class StoreAccess { Write, Read };
QString store(int sqliteCode, StoreAccess access = StoreAccess::Write);

// Why cloudflared could not be started, as a clause to follow "cloudflared 啟動失敗：".
QString tunnelLaunch(QProcess::ProcessError error);
// What the pages show of the tunnel's state: its label, whose texts are the
// supervisor's own sentences.
QString tunnel(const TunnelState &state);

// The update client's failures carry their sentence already; the raw text is the
// error's `detail`.
QString update(const UpdateError &error);

// Why a file (an export, a backup) could not be opened, read or written, as a
// clause to follow "無法寫入檔案：": Qt's own text for it is English.
QString file(QFileDevice::FileError error);

// Why a folder could not be moved or renamed (the system's `errno` of the
// failed `rename`), as a clause to follow "無法把目前的資料移開：": the system's
// own text for it (`strerror`) is English and goes to the event log only.
QString move(int systemError);

// The keyring: `serviceUnavailable` when no Secret Service answered.
QString keychain(bool serviceUnavailable);

} // namespace Ostrel::ErrorText
