#pragma once

// What a customer's message wants, as the classifier reports it.

#include "core/ai/OrderedJson.h"
#include "core/util/EnumStrings.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>

namespace Ostrel {

enum class Intent { Greeting, Faq, Inquiry, Quote, Booking, Complaint, Other };

template<>
struct EnumStrings<Intent>
{
    static constexpr std::array table{
        EnumString{Intent::Greeting, u"greeting"}, EnumString{Intent::Faq, u"faq"},
        EnumString{Intent::Inquiry, u"inquiry"},   EnumString{Intent::Quote, u"quote"},
        EnumString{Intent::Booking, u"booking"},   EnumString{Intent::Complaint, u"complaint"},
        EnumString{Intent::Other, u"other"},
    };
};

// The label of an intent: its string value ("greeting", ...).
inline QString intentLabel(Intent intent)
{
    return enumToString(intent);
}

struct IntentResult
{
    static constexpr int maxEntities = 5;

    Intent intent = Intent::Other;
    double confidence = 0;
    QStringList entities;

    // The schema the model fills: "intent" (one of the seven labels),
    // "confidence" (0 to 1) and "entities" (at most five texts), in this order.
    static OrderedJson generationSchema();
    // A result from structured content whose shape the model layer has checked.
    // The guides are enforced here: a label outside the seven reads as `Other`,
    // the confidence is clamped to 0…1 and the entities are cut to five.
    static IntentResult fromContent(const QJsonObject &content);

    friend bool operator==(const IntentResult &, const IntentResult &) = default;
};

} // namespace Ostrel
