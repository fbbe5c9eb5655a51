/*
 * Recognizes messages that read as questions, and turns the answers collected for a quote into
 * named entries and a finished message text.
 */
#include "core/booking/QuoteFlow.h"

#include "core/booking/BookingFlowPlaceholders.h"
#include "core/util/Text.h"

#include <QRegularExpression>

namespace Ostrel::QuoteFlow {

bool looksLikeQuestion(const QString &message)
{
    // One hit anywhere is enough, so 「有沒有停車位」 counts without a question mark; 「呢」 counts only at
    // the end of the message.
    static const QRegularExpression re(
        QStringLiteral("[?？]|嗎|呢$|哪裡|在哪|什麼|怎麼|幾點|多久|可以.+嗎|有沒有"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re.match(message).hasMatch();
}

QList<Booking::Entry> entries(const BookingSession &session, const QuoteSettings &settings)
{
    QList<Booking::Entry> result;
    // Walking the settings rather than the answers gives the entries the order of the questions,
    // and drops answers whose question is no longer configured. Unanswered and empty ones are
    // skipped.
    for (const BookingField &field : settings.fields) {
        const auto value = session.values.constFind(field.key());
        if (value != session.values.constEnd() && !value->isEmpty())
            result.append(Booking::Entry{field.name, *value});
    }
    return result;
}

QString render(const QString &templateText, const QuoteRequest &request)
{
    QString text = templateText;
    text.replace(QStringLiteral("{需求內容}"), request.content());
    for (const Booking::Entry &entry : request.entries)
        text.replace(u'{' + entry.name + u'}', entry.value);
    // Has to follow the replacements above: run earlier, it would meet placeholders still waiting
    // for their value.
    BookingFlow::removeLeftoverPlaceholders(text);
    return Text::trimmedWhitespace(text);
}

} // namespace Ostrel::QuoteFlow
