// Postbacks from the system's own buttons, and the customers' stored profiles.

#include "core/processor/MessageProcessor.h"

#include "core/booking/Booking.h"
#include "core/line/FlexBuilder.h"
#include "core/line/LineClient.h"
#include "core/line/VKPostback.h"
#include "core/processor/ThreadHop.h"
#include "core/settings/AppSettings.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Instant.h"

namespace Ostrel {

namespace {

const QString s_queue = QStringLiteral("queue");
const QString s_menuPrefix = QStringLiteral("〔選單〕");
const QString s_menuButton = QStringLiteral("選單按鈕");
const QString s_postback = QStringLiteral("postback");

// "我要預約" with the month and day of a date picker's "yyyy-MM-dd" answer.
QString bookingDateSentence(const std::optional<QMap<QString, QString>> &params)
{
    QString sentence = QStringLiteral("我要預約");
    if (!params || !params->contains(QStringLiteral("date")))
        return sentence;
    QList<qint64> numbers;
    for (const QString &piece : params->value(QStringLiteral("date")).split(u'-', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        if (ok)
            numbers.append(number);
    }
    if (numbers.size() == 3)
        sentence += u' ' + QString::number(numbers[1]) + u'/' + QString::number(numbers[2]);
    return sentence;
}

} // namespace

QCoro::Task<void> MessageProcessor::handlePostback(LineEvent event, QString userId, QDateTime receivedAt)
{
    const AppSettings settings = currentSettings();
    KnowledgeStore &store = *m_deps.store;

    const std::optional<VKPostback> code =
        event.postback ? VKPostback::parse(event.postback->data) : std::optional<VKPostback>();
    if (!code) {
        log(LogLevel::Debug, s_queue, tag() + u"略過不是Vorsk的按鈕資料");
        co_return;
    }
    using Code = VKPostback::Kind;
    if (code->kind() == Code::Tab)
        co_return;
    if (!settings.autoReplyEnabled)
        co_return;
    const bool humanMode = store.isInHumanMode(userId).valueOr(false);

    const QString data = event.postback->data;
    const auto record = [&](const QString &label) {
        (void)store.appendMessage(userId, QStringLiteral("user"), s_menuPrefix + label, s_postback);
    };
    switch (code->kind()) {
    case Code::Tab:
        co_return;

    case Code::Area:
    case Code::Deck:
    case Code::ListPage:
    case Code::ListItem:
    case Code::TabCard:
    case Code::MyBookings:
        log(LogLevel::Debug, s_queue, tag() + u"略過選單內容按鈕（" + data + u"）");
        co_return;

    case Code::Booking:
    case Code::BookingDate:
    case Code::Quote: {
        if (humanMode)
            co_return;
        QString sentence;
        if (code->kind() == Code::BookingDate) {
            sentence = bookingDateSentence(event.postback->params);
        } else {
            sentence = code->kind() == Code::Booking ? QStringLiteral("我要預約") : QStringLiteral("我要詢價");
            if (!code->text().isEmpty())
                sentence += u' ' + code->text();
        }
        (void)store.appendMessage(userId, QStringLiteral("user"), sentence, s_postback);
        ProcessingOutcome outcome = co_await answer(sentence, userId);
        co_await deliver(std::move(outcome), event, userId, sentence, receivedAt, true);
        co_return;
    }

    case Code::Handoff: {
        if (humanMode)
            co_return;
        const QString label = QStringLiteral("找真人");
        record(label);
        const ReplyRules &rules = settings.rules;
        const bool offHours = isOffHours(rules, Instant::now()) && !rules.offHoursMessage.isEmpty();
        ProcessingOutcome outcome{.kind = ProcessingOutcome::Kind::Handoff,
                                  .replyText = rules.render(offHours ? rules.offHoursMessage : rules.handoffMessage),
                                  .source = QStringLiteral("handoff"),
                                  .elapsed = 0,
                                  .notes = {QStringLiteral("圖文選單：找真人")}};
        co_await deliver(std::move(outcome), event, userId, label, receivedAt, true);
        co_return;
    }
    }
}

QCoro::Task<void> MessageProcessor::ensureProfile(QString userId)
{
    KnowledgeStore &store = *m_deps.store;
    // A stored name, even an empty one, means the profile was fetched before.
    if (const auto stored = store.displayName(userId); stored && stored->has_value())
        co_return;
    LineClient *line = m_deps.line;
    if (!line)
        co_return;
    auto profile = co_await ThreadHop::call(thread(), line->thread(), [&] { return line->profile(userId); });
    if (!profile)
        co_return;
    (void)store.saveProfile(userId, profile->displayName, profile->pictureUrl);
}

} // namespace Ostrel
