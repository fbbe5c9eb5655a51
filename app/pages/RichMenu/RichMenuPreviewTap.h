#pragma once

// What a tap on the phone preview's menu image does: a tab-bar cell or a
// tab-switch area shows another tab; every other action plays in the preview's
// conversation what the customer would send and what the account would answer,
// or a note in full-width parentheses where the running system does something
// other than answer in the chat. Samples made from the action's own fields and
// the account's settings: nothing is sent, stored or opened. Pure.

#include "core/richmenu/ContentDeck.h"
#include "core/richmenu/RichMenuDesign.h"
#include "core/settings/AppSettings.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace OstrelApp {

struct PreviewMessage
{
    QString id; // a new random UUID
    bool fromCustomer = false;
    QString text{};                          // empty when `deck` is set
    std::optional<Ostrel::ContentDeck> deck{}; // a deck sent as the answer
};

struct PreviewTap
{
    std::optional<int> tab{};        // the tab to show now (none: unchanged)
    QList<PreviewMessage> messages{}; // appended in order
};

// `at` in unit coordinates of the menu image (0 at the left and top edges, 1 at
// the right and bottom ones); `tab` the tab shown. A tab outside the design does nothing.
PreviewTap previewTap(const Ostrel::RichMenuDesign &design, int tab, QPointF at,
                      const QList<Ostrel::ContentDeck> &decks, const Ostrel::AppSettings &settings);

} // namespace OstrelApp
