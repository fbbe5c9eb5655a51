/*
 * Asks a model for the details of a booking or quote and reads its JSON answer back. The schema,
 * the instructions and the reader all follow the same settings, so a property is read under the
 * key and the conditions it was asked for. Missing details are requested as empty strings, and the
 * reader turns those, along with common ways of saying "nothing", into absent values. Pass the
 * same settings to all three steps, or the keys will not match.
 */
#include "core/ai/BookingExtraction.h"

#include "core/util/Text.h"

#include <QJsonValue>
#include <QLocale>
#include <QSet>

namespace Ostrel {

namespace BookingExtraction {

namespace {

// The suffix is glued straight onto the field's name in the property description, which is why
// each text starts with its own punctuation. Each also tells the model to give an empty string
// when the customer did not mention the item.
QString kindSuffix(const BookingField &field)
{
    switch (field.kind) {
    case BookingField::Kind::Text:
        return QStringLiteral("；沒提到填空字串");
    case BookingField::Kind::Number:
        return QStringLiteral("，只填數字，「兩位」填 2；沒提到填空字串");
    case BookingField::Kind::Phone:
        return QStringLiteral("，只填數字；沒提到填空字串");
    case BookingField::Kind::Choice:
        return QStringLiteral("，只能是這些其中之一：") + field.options.join(QStringLiteral("、"))
               + QStringLiteral("；沒提到填空字串");
    case BookingField::Kind::Date:
        return QStringLiteral("，照顧客的說法填，例如「12/20」「下週五」「十二月中」；沒提到填空字串");
    case BookingField::Kind::Amount:
        return QStringLiteral("，照顧客的說法填金額或範圍，例如「15 萬以內」「10 到 20 萬」；沒提到填空字串");
    case BookingField::Kind::LongText:
        return QStringLiteral("，顧客另外說明的需求；沒提到填空字串");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

OrderedJson property(const QString &type, const QString &description)
{
    return OrderedJson::object({{QStringLiteral("type"), type}, {QStringLiteral("description"), description}});
}

QString fieldList(const BookingSettings &settings)
{
    QStringList names;
    for (const auto &field : settings.fields)
        names.append(field.name);
    return names.join(QStringLiteral("、"));
}

// Brackets and spaces that a model may put around an answer such as （無）. They are ignored only
// when looking for empty answers.
bool isTrimmedForComparison(QChar c)
{
    switch (c.unicode()) {
    case u'(':
    case u')':
    case u'（':
    case u'）':
    case u'[':
    case u']':
    case u'【':
    case u'】':
    case u'「':
    case u'」':
    case u' ':
        return true;
    default:
        return false;
    }
}

} // namespace

// Entries must be lower-case and free of outer brackets and spaces, since str() brings the answer
// into that form before the lookup; an entry "N/A" would never match. The empty string covers
// properties that are missing or are not strings.
QStringList emptyAnswerWords()
{
    return {QString(),
            QStringLiteral("無"),
            QStringLiteral("沒有"),
            QStringLiteral("null"),
            QStringLiteral("空"),
            QStringLiteral("空字串"),
            QStringLiteral("未提供"),
            QStringLiteral("未提及"),
            QStringLiteral("沒提到"),
            QStringLiteral("不詳"),
            QStringLiteral("未知"),
            QStringLiteral("n/a"),
            QStringLiteral("none"),
            QStringLiteral("跳過")};
}

QString formatToday(const QDateTime &now)
{
    // The locale is fixed so that the weekday comes out in Traditional Chinese whatever the system
    // language is.
    const QLocale taiwan(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
    return taiwan.toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd（dddd）"));
}

Expected<GenerationSchema, QString> schema(const BookingSettings &settings)
{
    const bool booking = settings.askDate;
    OrderedJson properties = OrderedJson::object();
    QStringList required;
    // Inserts a property and marks it as required in one step. The list of required keys therefore
    // names every property, and the duplicate check below can rely on it.
    const auto add = [&](const QString &key, OrderedJson value) {
        properties.insert(key, std::move(value));
        required.append(key);
    };

    if (booking) {
        add(QStringLiteral("date"),
            property(QStringLiteral("string"),
                     QStringLiteral("預約日期，格式 yyyy-MM-dd；「明天」「下週三」依今天日期換算；沒提到留空字串")));
        if (settings.askTime)
            add(QStringLiteral("time"),
                property(QStringLiteral("string"),
                         QStringLiteral("預約時間，24 小時制 HH:mm，例如下午三點是 15:00；沒提到留空字串")));
    }
    for (const auto &field : settings.fields) {
        const QString key = field.schemaName();
        // In a booking, the date key, and the time key when asked for, are already in the list, so
        // a field whose schema name equals one of them is refused just like two fields with the
        // same name.
        if (required.contains(key))
            return unexpected(QStringLiteral("欄位代碼重複：") + key);
        add(key, property(QStringLiteral("string"), field.name + kindSuffix(field)));
    }
    add(QStringLiteral("wantsCancel"),
        property(QStringLiteral("boolean"), booking ? QStringLiteral("顧客是否表示要取消或不預約了")
                                                    : QStringLiteral("顧客是否表示不用了、不需要報價了")));

    GenerationSchema result;
    result.name = booking ? QStringLiteral("BookingInfo") : QStringLiteral("QuoteInfo");
    result.schema = OrderedJson::object({
        {QStringLiteral("type"), u"object"},
        {QStringLiteral("description"), booking ? QStringLiteral("從顧客訊息中抽出的預約資訊；沒提到的欄位留空字串")
                                                : QStringLiteral("從顧客訊息中抽出的詢價需求；沒提到的欄位留空字串")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), OrderedJson::stringArray(required)},
        {QStringLiteral("additionalProperties"), false},
    });
    result.includeSchemaInPrompt = true;
    // A property the model left out or gave in another type reads as empty (the
    // cancel wish as false) in `result`; refusing the whole answer would throw
    // away the values it did deliver.
    result.shapeChecked = false;
    return result;
}

// The two modes give opposite orders: a booking has relative dates converted to real ones, which
// is why today's date is needed, while a quote keeps the customer's own words.
QString instructions(const BookingSettings &settings, const QString &today)
{
    const QString fields = fieldList(settings);
    if (settings.askDate) {
        QString text = QStringLiteral("你是店家的預約助理，負責從顧客訊息中抽出預約資訊。今天是 ") + today
                       + QStringLiteral(
                           "。\n「明天」「後天」「下週三」「這週末」要換算成實際日期。只有月日（例如 10/12）以今年為準，若已過則算明年。\n「中午」是 12:00，「下午三點」是 15:00，「晚上七點半」是 19:30。\n要抽的項目：日期");
        if (settings.askTime)
            text += QStringLiteral("、時間");
        // Without this check, an empty field list would leave a dangling separator at the end of
        // the list of items.
        if (!fields.isEmpty())
            text += QStringLiteral("、") + fields;
        text += QStringLiteral("。\n顧客沒提到的一律留空字串，絕對不要猜或補預設值。");
        return text;
    }
    return QStringLiteral("你是店家的客服助理，負責從顧客訊息中抽出報價需要的資訊。今天是 ") + today
           + QStringLiteral("。\n要抽的項目：") + fields
           + QStringLiteral(
               "。\n每個項目都照顧客的原話填，不要換算、不要改寫。不要把項目名稱本身當成內容。\n顧客沒提到的一律留空字串，絕對不要猜或補預設值。只是問能不能打折、多少錢，不算提供了預算。");
}

QString prompt(const QString &message)
{
    return QStringLiteral("顧客訊息：") + message;
}

std::optional<QString> str(const QJsonObject &content, const QString &key)
{
    const QJsonValue value = content.value(key);
    // A value of another type is treated as empty, so it ends up absent instead of being
    // converted.
    const QString text = value.isString() ? Text::trimmedWhitespace(value.toString()) : QString();
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isTrimmedForComparison(text[first]))
        ++first;
    while (last > first && isTrimmedForComparison(text[last - 1]))
        --last;
    // Only this copy loses its brackets and case. An answer "[N/A]" is compared as "n/a" and
    // dropped, while "（靠窗）" matches no word and is returned with its brackets.
    const QString compared = text.mid(first, last - first).toLower();
    if (emptyAnswerWords().contains(compared))
        return std::nullopt;
    return text;
}

BookingExtracted result(const QJsonObject &content, const BookingSettings &settings)
{
    // Names of all fields, used to recognise an answer in which the model repeated a label instead
    // of giving a value.
    QSet<QString> names;
    for (const auto &field : settings.fields)
        names.insert(field.name);

    BookingExtracted extracted;
    for (const auto &field : settings.fields) {
        const auto value = str(content, field.schemaName());
        // The value is checked against every field's name, not just its own, so a label that
        // landed in the wrong property is dropped too.
        if (value && !names.contains(*value))
            extracted.values.insert(field.key(), *value);
    }
    if (settings.askDate) {
        extracted.date = str(content, QStringLiteral("date"));
        // Time is read only within a booking, as in the schema; a stray "time" in a quote answer
        // is ignored.
        if (settings.askTime)
            extracted.time = str(content, QStringLiteral("time"));
    }
    const QJsonValue cancel = content.value(u"wantsCancel");
    // Only a JSON boolean true counts as a wish to cancel; the string "true" or a missing property
    // reads as false.
    extracted.wantsCancel = cancel.isBool() && cancel.toBool();
    return extracted;
}

} // namespace BookingExtraction

} // namespace Ostrel
