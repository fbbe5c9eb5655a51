#pragma once

// Checks a design against the rules of the program and of LINE while it is
// edited, listed and before it is published. Pure: the one outside fact, whether
// a content deck still exists, comes from the caller.

#include "core/richmenu/RichMenuDesign.h"
#include "core/richmenu/RichMenuIssue.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Ostrel::RichMenuValidator {

inline constexpr int maxAreas = 20;       // tappable areas LINE takes in one rich menu
inline constexpr int maxChatBarText = 14; // characters of the chat-bar text
inline constexpr int maxTabs = 5;
inline constexpr int maxMessageText = 300;
inline constexpr int maxUriLength = 1000;

using DeckExists = std::function<bool(const QString &deckId)>;

// The design's findings in a fixed order: design-wide ones, then each tab's, then
// the one warning about areas that need the program running. Every finding but
// that warning blocks publishing. `deckExists` is asked only for reply areas that
// name a deck.
QList<RichMenuIssue> issues(const RichMenuDesign &design, const DeckExists &deckExists);

// The error text of a link address, or absent when it is acceptable: https, http,
// line and tel addresses.
std::optional<QString> uriError(const QString &address);

} // namespace Ostrel::RichMenuValidator
