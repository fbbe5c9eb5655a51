/*
 * Supplies the ready-made question sets of the quote intake, spots the phrase that opens a quote,
 * and converts the settings to and from JSON. Each question set is a function-local static that
 * lives for the whole run; presetFields() hands out copies of one with new identifiers, while the
 * sets themselves keep theirs. The dialogue runs on the shared booking state machine, so
 * flowSettings() recasts these settings as booking settings. Writing and reading JSON use the same
 * nine keys, and the two must change together.
 */
#include "core/booking/QuoteSettings.h"

#include "core/util/Json.h"
#include "core/util/Text.h"

namespace Ostrel {

const QList<BookingField> &QuoteSettings::eventFields()
{
    using Kind = BookingField::Kind;
    // The identifiers are random, so they differ from one run to the next. Code that needs a
    // particular question has to take its identifier from the stored settings and not from this
    // list.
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

const QList<BookingField> &QuoteSettings::renovationFields()
{
    using Kind = BookingField::Kind;
    static const QList<BookingField> fields{
        BookingField{QUuid::createUuid(), QStringLiteral("空間類型"),
                     QStringLiteral("請問要處理的是什麼空間呢？（例如浴室、廚房、整間辦公室）"), Kind::Text, true},
        BookingField{QUuid::createUuid(), QStringLiteral("坪數"), QStringLiteral("大約幾坪呢？"), Kind::Number, true},
        BookingField{QUuid::createUuid(), QStringLiteral("地點"), QStringLiteral("請問在哪個縣市、哪一區呢？"), Kind::Text,
                     true},
        BookingField{QUuid::createUuid(), QStringLiteral("預算"), QStringLiteral("預算大約多少呢？"), Kind::Amount, true},
        BookingField{QUuid::createUuid(), QStringLiteral("希望開工時間"), QStringLiteral("希望什麼時候開工呢？"),
                     Kind::Date, false},
    };
    return fields;
}

const QList<BookingField> &QuoteSettings::customProductFields()
{
    using Kind = BookingField::Kind;
    static const QList<BookingField> fields{
        BookingField{QUuid::createUuid(), QStringLiteral("品項"), QStringLiteral("請問想訂製什麼品項呢？"), Kind::Text,
                     true},
        BookingField{QUuid::createUuid(), QStringLiteral("數量"), QStringLiteral("大約要多少數量呢？"), Kind::Number, true},
        BookingField{QUuid::createUuid(), QStringLiteral("希望交期"), QStringLiteral("希望什麼時候拿到呢？"), Kind::Date,
                     true},
        BookingField{QUuid::createUuid(), QStringLiteral("預算"), QStringLiteral("預算大約多少呢？"), Kind::Amount, false},
        BookingField{QUuid::createUuid(), QStringLiteral("其他需求"),
                     QStringLiteral("有指定的款式、顏色或其他需求嗎？沒有的話回「沒有」就可以。"), Kind::LongText, false},
    };
    return fields;
}

const QList<BookingField> &QuoteSettings::groupOrderFields()
{
    using Kind = BookingField::Kind;
    static const QList<BookingField> fields{
        BookingField{QUuid::createUuid(), QStringLiteral("品項"), QStringLiteral("請問想訂購什麼品項呢？"), Kind::Text,
                     true},
        BookingField{QUuid::createUuid(), QStringLiteral("數量"), QStringLiteral("大約要多少份呢？"), Kind::Number, true},
        BookingField{QUuid::createUuid(), QStringLiteral("取貨日期"), QStringLiteral("希望哪一天取貨或送達呢？"),
                     Kind::Date, true},
        BookingField{QUuid::createUuid(), QStringLiteral("聯絡電話"),
                     QStringLiteral("請留一下聯絡電話，方便報價後與您確認。"), Kind::Phone, true},
    };
    return fields;
}

QString QuoteSettings::intentModeLabel(IntentMode mode)
{
    // There is no default branch, so a compiler that checks switches over enums can point out an
    // enumerator added without a label. A value outside the enumerators gets the null string at
    // the end.
    switch (mode) {
    case IntentMode::KnowledgeFirst:
        return QStringLiteral("知識庫答得出來就直接回答，答不出來才收單");
    case IntentMode::Always:
        return QStringLiteral("只要是詢價或議價，一律先收單");
    }
    return {};
}

QString QuoteSettings::presetLabel(Preset preset)
{
    // Each label spells out the questions of its set by hand. Changing a question list above means
    // changing the matching text here as well.
    switch (preset) {
    case Preset::Event:
        return QStringLiteral("活動企劃（類型、日期、人數、地點、預算、其他需求）");
    case Preset::Renovation:
        return QStringLiteral("裝修工程（空間、坪數、地點、預算、開工時間）");
    case Preset::CustomProduct:
        return QStringLiteral("客製商品（品項、數量、交期、預算、其他需求）");
    case Preset::GroupOrder:
        return QStringLiteral("團體訂購（品項、數量、取貨日期、電話）");
    }
    return {};
}

QList<BookingField> QuoteSettings::presetFields(Preset preset)
{
    // Starts at the event set so that the pointer is valid even for a value outside the
    // enumerators.
    const QList<BookingField> *source = &eventFields();
    switch (preset) {
    case Preset::Event:
        source = &eventFields();
        break;
    case Preset::Renovation:
        source = &renovationFields();
        break;
    case Preset::CustomProduct:
        source = &customProductFields();
        break;
    case Preset::GroupOrder:
        source = &groupOrderFields();
        break;
    }
    // A QList shares its data until it is written to. The loop below takes non-const references,
    // which detaches this copy first, so the new identifiers never reach the static set.
    QList<BookingField> copies = *source;
    for (BookingField &field : copies)
        field.id = QUuid::createUuid();
    return copies;
}

// Returns the trigger as it was configured, not as the customer typed it. With the keyword " ABC "
// and the message "abc 多少錢", folding makes both sides match and the result is "ABC".
std::optional<QString> QuoteSettings::matchedKeyword(const QString &message) const
{
    const QString folded = Text::foldWidthAndCase(message);
    const QString trigger = QString::fromUtf16(builtInTrigger);
    // The built-in phrase must come before the keywords: "我要詢價" also contains the default keyword
    // "詢價", which would otherwise be reported in its place.
    if (folded.contains(Text::foldWidthAndCase(trigger)))
        return trigger;
    for (const QString &keyword : keywords) {
        const QString trimmed = Text::trimmedSpaces(keyword);
        // The empty check is needed because every string contains the empty string: a blank
        // keyword would turn each message into a quote request.
        if (!trimmed.isEmpty() && folded.contains(Text::foldWidthAndCase(trimmed)))
            return trimmed;
    }
    return std::nullopt;
}

BookingSettings QuoteSettings::flowSettings() const
{
    BookingSettings flow;
    flow.enabled = enabled;
    // Only the state machine's own date and time steps are switched off. A quote question of kind
    // Date stays in the fields and is asked like the others.
    flow.askDate = false;
    flow.askTime = false;
    flow.fields = fields;
    return flow;
}

QStringList QuoteSettings::placeholders() const
{
    QStringList names{QStringLiteral("{需求內容}")};
    // The names go in unchanged between the braces, so a question named "日期" yields "{日期}".
    // Renaming a question changes its placeholder, and a completion message that uses the old one
    // has to be edited too.
    for (const BookingField &field : fields)
        names.append(u'{' + field.name + u'}');
    return names;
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
    // The reads run through to the end and the reader is asked once whether all of them fitted.
    // Until ok() has been checked the values in settings may be incomplete, so nothing may use
    // them earlier.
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
