#pragma once

// The demonstration shop of screenshot mode: a fictional café with two branches
// and its coffee-roasting sister, in throw-away stores, so that every page shows
// realistic content. Filled through the same store operations and published
// state that the running system uses; apart from the clock, the same on every run.

#include "app/model/AppModel.h"

#include <QString>

namespace OstrelApp::SnapshotRenderer {

inline const QString demoShopName = QStringLiteral("山嵐咖啡");
inline const QString demoTunnelAddress = QStringLiteral("https://misty-ridge-coffee.trycloudflare.com");

// Fills a freshly created model of screenshot mode once: three accounts (the
// first current), their credentials, webhooks and bot profiles, the service's
// state, and the current account's knowledge, conversations, hand-offs, gaps,
// bookings, quotes, counters, decks, customers and broadcasts. Every store
// failure is passed over and the seeding goes on with the next step. Nothing is
// left unsaved.
void seed(AppModel &model);

// What the model shows of the service, as it is now: the state an image changes
// and puts back.
AppModel::DemoServiceState demoServiceOf(const AppModel &model);

} // namespace OstrelApp::SnapshotRenderer
