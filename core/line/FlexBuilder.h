#pragma once

// Turns a content deck into the messages sent when a customer asks for it: a text,
// a carousel of cards, one page of a list, or one tab of a tab card. Paging and tab
// switching travel as postback codes, so every page or tab is built afresh from
// the stored deck. Sizes, spacings and colours are Flex property values.

#include "core/line/LineOutgoing.h"
#include "core/line/QuickReply.h"
#include "core/richmenu/ContentDeck.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel::FlexBuilder {

inline constexpr int maxBubbles = 12;
inline constexpr int maxAltTextTitles = 4;
inline constexpr int maxTabs = 4;
inline constexpr int maxButtons = 3;
inline constexpr int maxTitleGraphemes = 100;
inline constexpr int maxTagGraphemes = 60;
inline constexpr int maxBodyGraphemes = 1000;
inline constexpr int maxTabLabelGraphemes = 20;
inline constexpr int maxEntryLabelGraphemes = 20;
inline constexpr int maxEntryTextGraphemes = 60;
inline const QString defaultAccent = QStringLiteral("#17934F");

// The messages of a deck. `page` is used by list decks, `tab` by tab decks and
// `extraQuickReplies` by text and carousel decks.
QList<LineOutgoing> messages(const ContentDeck &deck, int page = 1, int tab = 0,
                             const QList<QuickReply> &extraQuickReplies = {});
// One page of a list deck, with entry and navigation quick replies.
LineOutgoing listPage(const ContentDeck &deck, int page);
// One entry of a list deck; absent when the index is outside the items.
std::optional<LineOutgoing> listItem(const ContentDeck &deck, int index);
// One tab of a tab deck.
LineOutgoing tabCard(const ContentDeck &deck, int tab);
// The bubble of one card, with an optional header.
QJsonObject bubble(const ContentItem &item, const QString &accent, const std::optional<QJsonObject> &header = std::nullopt);
// The button of one card button; absent when its action does nothing.
std::optional<QJsonObject> buttonJSON(const ContentButton &button, bool primary, const QString &accent);
// The deck's accent as "#" and six hexadecimal digits, or the default green.
QString color(const ContentDeck &deck);
// Compact JSON for the contents of a Flex message.
QByteArray data(const QJsonObject &object);

} // namespace Ostrel::FlexBuilder
