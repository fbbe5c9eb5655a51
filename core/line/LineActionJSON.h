#pragma once

// The LINE action object of a rich-menu area or a content-deck button: message,
// postback, URI, date picker or rich-menu switch.

#include "core/richmenu/RichMenuAction.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace Ostrel::LineActionJSON {

inline constexpr int maxLabelGraphemes = 20;
inline constexpr int maxMessageGraphemes = 300;

// Gives the rich-menu alias identifier of a tab index.
using AliasForTab = std::function<QString(int tabIndex)>;

// The action object, or absent when the action does nothing (none, or a tab
// switch without an alias provider). An empty label takes the kind's label; the
// label is cut to 20 characters. `areaId` is given for actions of a rich-menu area.
std::optional<QJsonObject> action(const RichMenuAction &action, const QString &label,
                                  const std::optional<QString> &areaId = std::nullopt,
                                  const AliasForTab &aliasForTab = {});

} // namespace Ostrel::LineActionJSON
