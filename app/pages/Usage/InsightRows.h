#pragma once

// The rows the account and friends cards share: yesterday's follower figures,
// the row that says why a read failed with "重試", and the clearing of a card's
// content before it is built again.

#include "core/line/LineFollowerStats.h"

#include <optional>

class QHBoxLayout;
class QLayout;
class QString;

namespace OstrelApp {

class AccountRuntime;
class KitButton;
class TextLabel;

namespace InsightRows {

// Every item of `layout` deleted, its widgets and inner layouts with it.
void clear(QLayout *layout);

// Yesterday's follower figures (LINE counts a day once it has ended), if read.
std::optional<Ostrel::LineFollowerStats> yesterday(const AccountRuntime &rt);

// The warning sign, `text` in orange wrapping beside it, and a small "重試".
struct FailureRow
{
    QHBoxLayout *row;
    TextLabel *text;
    KitButton *retry;
};
FailureRow failureRow(const QString &text);

} // namespace InsightRows

} // namespace OstrelApp
