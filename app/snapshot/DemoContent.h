#pragma once

// The bulk content of the demonstration shop: received media of every kind, quote
// requests in every status, content decks, and a customer base with LINE's
// statistics and broadcasts. Times are relative to the moment of the call.

#include "app/model/AppModel.h"

#include <QList>
#include <QString>

#include <array>

namespace OstrelApp::SnapshotRenderer {

// The three customers of the current demonstration account.
inline const QString customer1 = QStringLiteral("U1111111111111111111111111111111a");
inline const QString customer2 = QStringLiteral("U2222222222222222222222222222222b");
inline const QString customer3 = QStringLiteral("U3333333333333333333333333333333c");

// The main customer's free reply window ends this long after it is set.
inline constexpr int replyWindowSeconds = 38;

struct DemoMessage
{
    QString userId;
    QString role;
    QString text;
    QString source;
    // How long before the seeding the message was written.
    qint64 secondsAgo = 0;
};

// Writes the media files of the current runtime ("inbound" in its data folder)
// and returns the four messages that show them, for the caller to append: a
// video, a file, a voice message and a sticker.
QList<DemoMessage> seedMedia(AppModel &model, const QString &userId);

// Seven quote requests of the three customers, in all five statuses.
void seedQuotes(Ostrel::KnowledgeStore &store);

// The content decks "menu01" (a carousel) and "tabs01" (tab cards) of the current
// runtime, and its image-space figures.
void seedRichMenus(AppModel &model);

// 60 customers with tags, LINE's friend, demographic and delivery figures, and
// five broadcasts of the current runtime.
void seedBroadcasts(AppModel &model);

// The customer-base user IDs: "Ub" and the index in 31 digits.
QString broadcastCustomerId(int index);
inline constexpr int broadcastCustomerCount = 60;

} // namespace OstrelApp::SnapshotRenderer
