#pragma once

// The quick-reply buttons that the assistant attaches to its replies, and which
// replies carry them. "{關鍵字}" in a button's label or text stands for the
// primary hand-off keyword; the account settings fill it in when they pick the
// buttons of a reply. Nothing is limited here: the message builder cuts what is
// sent.

#include "core/line/QuickReply.h"
#include "core/util/EnumStrings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

struct QuickReplySettings
{
    enum class Mode { Always, GreetingAndNoAnswer, Off };

    Mode mode = Mode::GreetingAndNoAnswer;
    // Shown in this order. Every default record gets new identifiers, so two
    // default records made separately are not equal.
    QList<QuickReply> items = defaultItems();

    // The four default buttons, each with a new random identifier.
    static QList<QuickReply> defaultItems();
    static QString modeLabel(Mode mode);

    QJsonObject toJson() const;
    static std::optional<QuickReplySettings> fromJson(const QJsonValue &value);

    friend bool operator==(const QuickReplySettings &, const QuickReplySettings &) = default;
};

template<>
struct EnumStrings<QuickReplySettings::Mode>
{
    static constexpr std::array table{
        EnumString{QuickReplySettings::Mode::Always, u"always"},
        EnumString{QuickReplySettings::Mode::GreetingAndNoAnswer, u"greetingAndNoAnswer"},
        EnumString{QuickReplySettings::Mode::Off, u"off"},
    };
};

} // namespace Ostrel
