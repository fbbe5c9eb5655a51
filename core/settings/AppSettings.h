#pragma once

// The whole settings document of one LINE account, kept by the account's settings
// store in the account's "settings.json". The message processor consults it on
// every event, the background jobs on every pass, and the settings pages edit an
// unsaved copy of it.

#include "core/booking/BookingSettings.h"
#include "core/booking/QuoteSettings.h"
#include "core/line/QuickReply.h"
#include "core/settings/AlertSettings.h"
#include "core/settings/BroadcastSettings.h"
#include "core/settings/DigestSettings.h"
#include "core/settings/ForwardSettings.h"
#include "core/settings/MediaSettings.h"
#include "core/settings/QuickReplySettings.h"
#include "core/settings/ReplyRules.h"
#include "core/settings/ShopProfile.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

struct AppSettings
{
    ShopProfile shop{};
    ReplyRules rules{};
    QuickReplySettings quickReplies{};
    BookingSettings booking{};
    DigestSettings digest{};
    AlertSettings alerts{};
    ForwardSettings forward{};
    MediaSettings media{};
    BroadcastSettings broadcast{};
    QuoteSettings quote{};
    // The owners' LINE user IDs as the user typed them; see notifyUserIdList.
    QString handoffNotifyUserIds{};
    // Older conversations are deleted when the service starts.
    int conversationRetentionDays = 30;
    bool autoReplyEnabled = true;
    // The user's ticks of the setup checks the system cannot verify itself, by
    // item key (the pages choose the keys).
    QMap<QString, bool> manualChecklist{};

    // The buttons to attach to a reply of the given kind (the string value of
    // the outcome kind): the stored buttons with "{關鍵字}" filled in and without
    // postback data, so each sends its text as the customer's own message.
    QList<QuickReply> quickRepliesFor(const QString &kind) const;

    // Who receives the pushes to the shop owner: parseUserIds(handoffNotifyUserIds).
    QStringList notifyUserIdList() const { return parseUserIds(handoffNotifyUserIds); }

    // The valid LINE user IDs in the text, in the form LINE accepts ("U" and 32
    // lower-case hexadecimal digits), without repeats, in order of first
    // appearance. Entries are separated by ",", "，", ";", line feeds or spaces;
    // full-width forms are folded to half-width before they are checked.
    static QStringList parseUserIds(const QString &text);
    // The non-empty entries of the text that are not valid user IDs, in order and
    // as often as they occur, for the settings page to show as format errors.
    static QStringList invalidUserIds(const QString &text);

    // All 14 keys are written and all 14 are required.
    QJsonObject toJson() const;
    static std::optional<AppSettings> fromJson(const QJsonValue &value);

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};

} // namespace Ostrel
