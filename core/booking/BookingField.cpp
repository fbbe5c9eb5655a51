/*
 * Derives a question's text names from its UUID and converts the question to and from JSON. The id
 * is written in the form that key() gives and is parsed back from that text, so a round trip
 * leaves both derived names unchanged.
 */
#include "core/booking/BookingField.h"

#include "core/util/Ids.h"
#include "core/util/Json.h"

namespace Ostrel {

QString BookingField::key() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString BookingField::schemaName() const
{
    // Only the first eight digits are used: an id beginning 3F2504E0 gives "f_3f2504e0", and two
    // ids that share them share the name.
    return QStringLiteral("f_") + key().left(8).toLower();
}

QString BookingField::kindLabel(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return QStringLiteral("文字");
    case Kind::Number:
        return QStringLiteral("數字");
    case Kind::Phone:
        return QStringLiteral("電話");
    case Kind::Choice:
        return QStringLiteral("單選");
    case Kind::Date:
        return QStringLiteral("日期或期間");
    case Kind::Amount:
        return QStringLiteral("金額或預算");
    case Kind::LongText:
        return QStringLiteral("長文字");
    }
    return {};
}

QJsonObject BookingField::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), key()},
        {QStringLiteral("name"), name},
        {QStringLiteral("question"), question},
        {QStringLiteral("kind"), enumToString(kind)},
        {QStringLiteral("required"), required},
        {QStringLiteral("options"), Json::stringArray(options)},
    };
}

std::optional<BookingField> BookingField::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    BookingField field;
    const QString idText = r.string(u"id");
    // Checked before parsing, because QUuid::fromString turns unreadable text into a null UUID
    // instead of reporting it.
    if (!Ids::isUuidText(idText))
        r.fail();
    field.id = QUuid::fromString(idText);
    field.name = r.string(u"name");
    field.question = r.string(u"question");
    field.kind = r.enumeration<Kind>(u"kind");
    field.required = r.boolean(u"required");
    field.options = r.strings(u"options");
    // Failures are tested once, after the last read, so a partly filled question is not returned.
    if (!r.ok())
        return std::nullopt;
    return field;
}

} // namespace Ostrel
