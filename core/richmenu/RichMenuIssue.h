#pragma once

// One finding of the rich-menu validator.

#include <QString>

#include <optional>

namespace Ostrel {

struct RichMenuIssue
{
    QString message;                  // shown to the user as it is
    std::optional<int> tabIndex{};    // absent for design-wide findings
    std::optional<QString> areaId{};  // absent when not about one area
    bool blocking = true;             // the design must not be published

    // The tab index (-1 when absent), "-", the area id (empty when absent), "-", the message.
    QString id() const
    {
        return QString::number(tabIndex.value_or(-1)) + u'-' + areaId.value_or(QString()) + u'-' + message;
    }

    friend bool operator==(const RichMenuIssue &, const RichMenuIssue &) = default;
};

} // namespace Ostrel
