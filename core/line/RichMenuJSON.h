#pragma once

// The rich-menu object of one tab of a design, as LINE validates and creates it,
// and the alias under which each tab's menu is registered so that the tabs can
// switch to each other.

#include "core/richmenu/RichMenuDesign.h"

#include <QJsonObject>
#include <QString>

namespace Ostrel::RichMenuJSON {

inline constexpr int maxNameGraphemes = 300;
inline constexpr int maxChatBarGraphemes = 14;
inline constexpr int maxTabLabelGraphemes = 20;
inline constexpr int aliasPartLength = 10;

// The object of the tab at `tabIndex`; an empty object when the design has no such tab.
QJsonObject menu(const RichMenuDesign &design, int tabIndex, const QString &account);

// "vk-", the reduced account identifier, "-", the reduced design identifier,
// "-tab" and the tab index; reducing keeps the first 10 lower-cased letters and
// numbers. The same inputs always give the same alias.
QString alias(const QString &account, const QString &design, int tab);

} // namespace Ostrel::RichMenuJSON
