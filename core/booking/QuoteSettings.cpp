#include "core/booking/QuoteSettings.h"

#include "core/util/Json.h"

namespace Ostrel {

const QList<BookingField> &QuoteSettings::eventFields()
{
    using Kind = BookingField::Kind;
    static const QList<BookingField> fields{
        BookingField{QUuid::createUuid(), QStringLiteral("活動類型"),
                     QStringLiteral("請問是什麼類型的活動呢？（例如尾牙、婚禮、發表會）"), Kind::Text, true},
        BookingField{QUuid::createUuid(), QStringLiteral("日期"), QStringLiteral("預計什麼時候舉辦呢？"), Kind::Date,
                     true},
        BookingField{QUuid::createUuid(), QStringLiteral("人數"), QStringLiteral("大約幾位參加呢？"), Kind::Number,
                     true},
        BookingField{QUuid::createUuid(), QStringLiteral("地點"),
                     QStringLiteral("預計在哪裡舉辦呢？還沒決定也可以告訴我。"), Kind::Text, false},
        BookingField{QUuid::createUuid(), QStringLiteral("預算"), QStringLiteral("預算大約多少呢？"), Kind::Amount,
                     true},
        BookingField{QUuid::createUuid(), QStringLiteral("其他需求"),
                     QStringLiteral("還有其他需求或想先讓我們知道的事嗎？沒有的話回「沒有」就可以。"), Kind::LongText,
                     false},
    };
    return fields;
}

QJsonObject QuoteSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("intro"), intro},
        {QStringLiteral("fields"), Json::recordArray(fields)},
        {QStringLiteral("completionMessage"), completionMessage},
        {QStringLiteral("byIntent"), byIntent},
        {QStringLiteral("intentMode"), enumToString(intentMode)},
        {QStringLiteral("keywords"), Json::stringArray(keywords)},
        {QStringLiteral("offerOnNoAnswer"), offerOnNoAnswer},
        {QStringLiteral("notifyLine"), notifyLine},
    };
}

std::optional<QuoteSettings> QuoteSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    QuoteSettings settings;
    settings.enabled = r.boolean(u"enabled");
    settings.intro = r.string(u"intro");
    settings.fields = r.records<BookingField>(u"fields");
    settings.completionMessage = r.string(u"completionMessage");
    settings.byIntent = r.boolean(u"byIntent");
    settings.intentMode = r.enumeration<IntentMode>(u"intentMode");
    settings.keywords = r.strings(u"keywords");
    settings.offerOnNoAnswer = r.boolean(u"offerOnNoAnswer");
    settings.notifyLine = r.boolean(u"notifyLine");
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
