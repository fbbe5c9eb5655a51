/*
 * Describes to the model the shape of an intent classification and turns its structured answer
 * back into an IntentResult. The two directions share the label table and maxEntities, so what is
 * asked for and what is accepted stay in step. The schema only guides the model, and the model
 * layer checks just types and required properties, so the reading side corrects labels, range and
 * count again.
 */
#include "core/ai/Intent.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace Ostrel {

OrderedJson IntentResult::generationSchema()
{
    // The label list follows the enum, but the description below explains the labels by hand, so a
    // new Intent needs its meaning added there too.
    OrderedJson labels = OrderedJson::array();
    for (const Intent intent : enumValues<Intent>())
        labels.append(intentLabel(intent));

    // The intent type has a description of its own besides the property's, so it
    // is a definition that the property refers to.
    const OrderedJson intentType = OrderedJson::object({
        {QStringLiteral("type"), u"string"},
        {QStringLiteral("description"),
         u"意圖類別：greeting 是問候或閒聊；faq 是常見問題；inquiry 是詢問價格、時間、地點、服務內容等資訊；quote 是請店家依需求報價或議價；booking 是想預約或訂購；complaint 是客訴或不滿；other 是無法判斷或與店家無關"},
        {QStringLiteral("enum"), labels},
    });
    // Properties are generated in the order listed here, which is why this is an OrderedJson. The
    // "$ref" path must keep matching the key under "$defs".
    return OrderedJson::object({
        {QStringLiteral("type"), u"object"},
        {QStringLiteral("description"), u"顧客訊息的意圖分類結果"},
        {QStringLiteral("properties"),
         OrderedJson::object({
             {QStringLiteral("intent"), OrderedJson::object({{QStringLiteral("$ref"), u"#/$defs/Intent"},
                                                             {QStringLiteral("description"), u"訊息意圖"}})},
             {QStringLiteral("confidence"), OrderedJson::object({{QStringLiteral("type"), u"number"},
                                                                 {QStringLiteral("description"), u"分類信心分數，0 到 1"},
                                                                 {QStringLiteral("minimum"), 0},
                                                                 {QStringLiteral("maximum"), 1}})},
             {QStringLiteral("entities"),
              OrderedJson::object({{QStringLiteral("type"), u"array"},
                                   {QStringLiteral("description"),
                                    u"訊息中提到的日期、時間、人數、商品或服務名稱等關鍵資訊；沒有就給空陣列"},
                                   {QStringLiteral("items"), OrderedJson::object({{QStringLiteral("type"), u"string"}})},
                                   {QStringLiteral("minItems"), 0},
                                   {QStringLiteral("maxItems"), maxEntities}})},
         })},
        {QStringLiteral("required"),
         OrderedJson::stringArray({QStringLiteral("intent"), QStringLiteral("confidence"), QStringLiteral("entities")})},
        {QStringLiteral("additionalProperties"), false},
        {QStringLiteral("$defs"), OrderedJson::object({{QStringLiteral("Intent"), intentType}})},
    });
}

IntentResult IntentResult::fromContent(const QJsonObject &content)
{
    IntentResult result;
    // A missing or non-string label reads as an empty text, which is no label and so becomes
    // Other.
    result.intent = enumFromString<Intent>(content.value(u"intent").toString()).value_or(Intent::Other);
    const double confidence = content.value(u"confidence").toDouble(0);
    // NaN is caught first because clamp would hand it through: its comparisons with NaN are false.
    // Otherwise 1.7 becomes 1 and -0.2 becomes 0.
    result.confidence = std::isnan(confidence) ? 0 : std::clamp(confidence, 0.0, 1.0);
    for (const auto &entity : content.value(u"entities").toArray()) {
        // Counts the texts kept, not the items seen, so a stray number in the array does not use
        // up one of the five places.
        if (result.entities.size() == maxEntities)
            break;
        if (entity.isString())
            result.entities.append(entity.toString());
    }
    return result;
}

} // namespace Ostrel
