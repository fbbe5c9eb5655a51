#pragma once

// The quote intake settings of one account, held in the account settings under
// "quote". A new record carries the event-planning questions.

#include "core/booking/BookingField.h"
#include "core/booking/BookingSettings.h"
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
    // The ready-made question sets offered on the settings page.
    enum class Preset { Event, Renovation, CustomProduct, GroupOrder };

    // The trigger phrase that opens a quote whatever the keywords are.
    static constexpr const char16_t *builtInTrigger = u"我要詢價";
    // Added to a reply that could not answer a price enquiry (offerOnNoAnswer).
    static constexpr const char16_t *offerText = u"需要的話，我可以先記下您的需求，請專人報價。";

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
    static const QList<BookingField> &renovationFields();
    static const QList<BookingField> &customProductFields();
    static const QList<BookingField> &groupOrderFields();

    static QString intentModeLabel(IntentMode mode);
    static QString presetLabel(Preset preset);
    // Copies of the preset's questions, each with a new identifier: a preset
    // applied twice files its answers under new keys.
    static QList<BookingField> presetFields(Preset preset);

    // The trigger that the message contains: the built-in phrase, else the first
    // keyword (trimmed of blanks, not empty) in list order, compared without
    // regard to case and width.
    std::optional<QString> matchedKeyword(const QString &message) const;
    // The booking settings that drive a quote dialogue through the shared state
    // machine: the booking defaults, with this `enabled`, no date or time, and
    // the quote questions.
    BookingSettings flowSettings() const;
    // "{需求內容}", then "{name}" of every question in order (repeats kept).
    QStringList placeholders() const;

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

template<>
struct EnumStrings<QuoteSettings::Preset>
{
    static constexpr std::array table{
        EnumString{QuoteSettings::Preset::Event, u"event"},
        EnumString{QuoteSettings::Preset::Renovation, u"renovation"},
        EnumString{QuoteSettings::Preset::CustomProduct, u"customProduct"},
        EnumString{QuoteSettings::Preset::GroupOrder, u"groupOrder"},
    };
};

} // namespace Ostrel
