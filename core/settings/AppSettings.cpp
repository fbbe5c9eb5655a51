#include "core/settings/AppSettings.h"

#include "core/util/Json.h"
#include "core/util/Text.h"

#include <limits>

namespace Ostrel {

namespace {

// The reply kinds that carry the buttons in the greetingAndNoAnswer mode.
bool isGreetingOrNoAnswerKind(const QString &kind)
{
    return kind == u"greeting" || kind == u"noAnswer" || kind == u"welcome" || kind == u"declined";
}

// What separates two user IDs: the half-width comma and semicolon, a space, a
// tab and a line break, and what a Chinese keyboard types for them (the
// full-width comma and semicolon, the ideographic comma "、" and the
// ideographic space).
bool isUserIdSeparator(QChar c)
{
    switch (c.unicode()) {
    case u',':
    case u';':
    case u' ':
    case u'\t':
    case u'\n':
    case u'\uFF0C': // ，
    case u'\uFF1B': // ；
    case u'\u3001': // 、
    case u'\u3000': // ideographic space
        return true;
    default:
        return false;
    }
}

QStringList splitUserIdText(const QString &text)
{
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        if (isUserIdSeparator(c)) {
            pieces.append(Text::trimmedWhitespace(current));
            current.clear();
        } else {
            current.append(c);
        }
    }
    pieces.append(Text::trimmedWhitespace(current));
    return pieces;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The entry in the form LINE accepts, or absent when it is not a user ID. LINE
// refuses full-width characters and upper-case hexadecimal digits in a user ID,
// so an entry typed with them is folded first and stored normalised.
std::optional<QString> normalizedUserId(const QString &piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    const QString folded = Text::halfWidth(piece);
    if (folded.size() != 33 || folded.front() != u'U')
        return std::nullopt;
    for (qsizetype i = 1; i < folded.size(); ++i) {
        if (!isHexDigit(folded.at(i)))
            return std::nullopt;
    }
    return u'U' + folded.sliced(1).toLower();
}

} // namespace

QList<QuickReply> AppSettings::quickRepliesFor(const QString &kind) const
{
    switch (quickReplies.mode) {
    case QuickReplySettings::Mode::Off:
        return {};
    case QuickReplySettings::Mode::GreetingAndNoAnswer:
        if (!isGreetingOrNoAnswerKind(kind))
            return {};
        break;
    case QuickReplySettings::Mode::Always:
        break;
    }
    QList<QuickReply> buttons;
    buttons.reserve(quickReplies.items.size());
    for (const QuickReply &item : quickReplies.items)
        buttons.append(QuickReply(item.id, rules.render(item.label), rules.render(item.text)));
    return buttons;
}

QStringList AppSettings::parseUserIds(const QString &text)
{
    // Asked for every customer's text with the same setting: the last answer
    // of the thread is kept and given again while the text is the same.
    struct Kept
    {
        QString text;
        QStringList ids;
        bool valid = false;
    };
    thread_local Kept kept;
    if (kept.valid && kept.text == text)
        return kept.ids;
    QStringList ids;
    for (const QString &piece : splitUserIdText(text)) {
        const auto id = normalizedUserId(piece);
        if (id && !ids.contains(*id))
            ids.append(*id);
    }
    kept = Kept{text, ids, true};
    return ids;
}

QStringList AppSettings::invalidUserIds(const QString &text)
{
    QStringList invalid;
    for (const QString &piece : splitUserIdText(text)) {
        if (!piece.isEmpty() && !normalizedUserId(piece))
            invalid.append(piece);
    }
    return invalid;
}

QJsonObject AppSettings::toJson() const
{
    QJsonObject checklist;
    for (auto it = manualChecklist.begin(); it != manualChecklist.end(); ++it)
        checklist.insert(it.key(), it.value());
    return QJsonObject{
        {QStringLiteral("shop"), shop.toJson()},
        {QStringLiteral("rules"), rules.toJson()},
        {QStringLiteral("quickReplies"), quickReplies.toJson()},
        {QStringLiteral("booking"), booking.toJson()},
        {QStringLiteral("digest"), digest.toJson()},
        {QStringLiteral("alerts"), alerts.toJson()},
        {QStringLiteral("forward"), forward.toJson()},
        {QStringLiteral("media"), media.toJson()},
        {QStringLiteral("broadcast"), broadcast.toJson()},
        {QStringLiteral("quote"), quote.toJson()},
        {QStringLiteral("handoffNotifyUserIds"), handoffNotifyUserIds},
        {QStringLiteral("conversationRetentionDays"), conversationRetentionDays},
        {QStringLiteral("autoReplyEnabled"), autoReplyEnabled},
        {QStringLiteral("manualChecklist"), checklist},
    };
}

std::optional<AppSettings> AppSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    AppSettings settings;
    settings.shop = r.record<ShopProfile>(u"shop");
    settings.rules = r.record<ReplyRules>(u"rules");
    settings.quickReplies = r.record<QuickReplySettings>(u"quickReplies");
    settings.booking = r.record<BookingSettings>(u"booking");
    settings.digest = r.record<DigestSettings>(u"digest");
    settings.alerts = r.record<AlertSettings>(u"alerts");
    settings.forward = r.record<ForwardSettings>(u"forward");
    settings.media = r.record<MediaSettings>(u"media");
    settings.broadcast = r.record<BroadcastSettings>(u"broadcast");
    settings.quote = r.record<QuoteSettings>(u"quote");
    settings.handoffNotifyUserIds = r.string(u"handoffNotifyUserIds");
    settings.conversationRetentionDays = r.integer(u"conversationRetentionDays", 0, std::numeric_limits<int>::max());
    settings.autoReplyEnabled = r.boolean(u"autoReplyEnabled");
    settings.manualChecklist = r.map<bool>(u"manualChecklist", [](const QJsonValue &tick) {
        return tick.isBool() ? std::optional<bool>(tick.toBool()) : std::nullopt;
    });
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
