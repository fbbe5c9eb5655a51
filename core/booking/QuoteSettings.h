#pragma once

// The quote intake settings of one account, held in the account settings under
// "quote". A new record carries the event-planning questions.

#include "core/booking/BookingField.h"
#include "core/util/EnumStrings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

struct QuoteSettings
{
    // Whether a price enquiry is first answered from the knowledge, or always
    // taken as a request.
    enum class IntentMode { KnowledgeFirst, Always };

    bool enabled = false;
    QString intro = QStringLiteral("折扣和最終費用會由專人確認。先跟您確認幾個資訊，方便我們報價：");
    QList<BookingField> fields = eventFields();
    QString completionMessage = QStringLiteral("已收到您的需求：\n{需求內容}\n專人會盡快回覆報價，謝謝！");
    bool byIntent = true;
    IntentMode intentMode = IntentMode::KnowledgeFirst;
    QStringList keywords{QStringLiteral("報價"), QStringLiteral("估價"), QStringLiteral("詢價")};
    bool offerOnNoAnswer = true;
    bool notifyLine = false;

    // The event-planning questions (type, date, people, place, budget, other
    // needs). Built once per run, on first use and safely from any thread, so
    // every default record of a run shares the same identifiers.
    static const QList<BookingField> &eventFields();

    // All nine keys are written and all nine are required.
    QJsonObject toJson() const;
    static std::optional<QuoteSettings> fromJson(const QJsonValue &value);

    friend bool operator==(const QuoteSettings &, const QuoteSettings &) = default;
};

template<>
struct EnumStrings<QuoteSettings::IntentMode>
{
    static constexpr std::array table{
        EnumString{QuoteSettings::IntentMode::KnowledgeFirst, u"knowledgeFirst"},
        EnumString{QuoteSettings::IntentMode::Always, u"always"},
    };
};

} // namespace Ostrel
