/*
 * Plays one turn of the dialogue on a copy of the session. advance wraps its arguments in a Turn,
 * whose run picks a handler by the session's state: the change menu first, then the confirmation,
 * then a pending edit, and otherwise plain collection. A handler stores what it can use in the
 * copy and ends either in nextQuestion, which asks for the next missing item or shows the summary,
 * or in a miss, which asks again. The incoming session stays untouched, so a turn can tell what
 * the message changed. The free functions below the class read the same session and settings to
 * build the summary, the change menu and the finished booking.
 */
#include "core/booking/BookingFlow.h"

#include "core/text/TextTokenizer.h"
#include "core/booking/BookingFlowPlaceholders.h"
#include "core/util/Text.h"

namespace Ostrel::BookingFlow {

namespace {

// These two share one key space with the questions. They cannot collide, since a question's key is
// 36 characters of upper-case UUID text.
const QString dateKey = QStringLiteral("date");
const QString timeKey = QStringLiteral("time");

QStringList words(std::initializer_list<const char16_t *> list)
{
    QStringList result;
    for (const char16_t *word : list)
        result.append(QString::fromUtf16(word));
    return result;
}

const QStringList &rejectingPrefixes()
{
    static const QStringList list =
        words({u"不", u"錯", u"改", u"修改", u"no", u"不是", u"不要", u"不用", u"有誤"});
    return list;
}

const QStringList &noChangeAnswers()
{
    static const QStringList list = words({u"不改了", u"不用改", u"不改", u"沒有要改", u"不用"});
    return list;
}

bool startsWithAny(const QString &n, const QStringList &prefixes)
{
    for (const QString &prefix : prefixes) {
        if (n.startsWith(prefix))
            return true;
    }
    return false;
}

// A short answer to the summary that refuses it. A refusal word anywhere in it
// ("要改", "好像不對", "不好") wins over a word of agreement, so that such an answer
// can never submit; "沒錯" is agreement and is not read as 錯.
bool rejectsSummary(const QString &n)
{
    // The prefix list goes first, on the full text; 「沒錯」 starts with none of its entries. The
    // second pass then finds a refusal further in: 「沒錯但要改時間」 still holds 改 once 「沒錯」 is cut out.
    if (startsWithAny(n, rejectingPrefixes()))
        return true;
    QString rest = n;
    rest.remove(QStringLiteral("沒錯"));
    for (const char16_t *word : {u"不", u"改", u"錯", u"取消"}) {
        if (rest.contains(QString::fromUtf16(word)))
            return true;
    }
    return false;
}

// The result points into settings.fields, so it is valid only while those settings live unchanged.
// Null means that no question has this key.
const BookingField *fieldWithKey(const BookingSettings &settings, const QString &key)
{
    for (const BookingField &field : settings.fields) {
        if (field.key() == key)
            return &field;
    }
    return nullptr;
}

bool isDigitsOnly(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// A time as it is kept: a valid time written canonically, so "9:5" is stored
// as "09:05" and the booking's start can always be read back.
std::optional<QString> canonicalTime(const std::optional<QString> &time)
{
    if (!time)
        return std::nullopt;
    const auto clock = readTime(*time);
    if (!clock)
        return std::nullopt;
    return formatTime(clock->hour(), clock->minute());
}

std::optional<QString> validDate(const std::optional<QString> &date)
{
    if (date && isValidDate(*date))
        return date;
    return std::nullopt;
}

// The state of a single turn. It keeps references to the arguments of advance, so it must not
// outlive that call; only m_s, the working copy, is changed.
class Turn
{
public:
    Turn(const BookingSession &state, const QString &message, const BookingExtracted &extracted,
         const BookingSettings &settings, const FlowTexts &texts, bool isOpening, const QDateTime &now)
        : m_state(state), m_message(message), m_extracted(extracted), m_settings(settings), m_texts(texts),
          m_isOpening(isOpening), m_s(state), m_n(TextTokenizer::normalized(message)),
          m_length(Text::graphemeCount(m_n))
    {
        m_s.updatedAt = now;
        // The mark lasts one turn: nextQuestion sets it again when it asks another optional
        // question. asking() still sees the old mark, because it is given m_state.
        m_s.askingKey.reset();
    }

    Result run()
    {
        // Cancelling is tested first so that it works in every state. The limit of six characters
        // lets 「我要取消」 end the dialogue, while a longer sentence that merely mentions 取消 does so
        // only if the extraction says so.
        if (m_extracted.wantsCancel || (m_length <= 6 && m_n.contains(u"取消")))
            return reply(Step::cancelled(), m_texts.cancelled);
        if (m_s.choosingField)
            return changeMenuAnswered();
        if (m_s.awaitingConfirm) {
            // Refusal must be tested before agreement: 「可以改嗎」 starts with the agreeing 「可以」 but
            // contains 改, and in the other order it would submit the booking. Above eight
            // characters neither test applies and the message is treated as new information.
            if (m_length <= 8 && rejectsSummary(m_n)) {
                m_s.awaitingConfirm = false;
                m_s.choosingField = true;
                return reply(Step::askWhichField(), QStringLiteral("好的，請點選要修改的項目："));
            }
            if (m_length <= 8 && startsWithAny(m_n, affirm()))
                return reply(Step::done(), QString());
            // With nothing missing, collect() takes over the values found in the message and ends
            // in a fresh summary, so the customer is asked to confirm again.
            m_s.awaitingConfirm = false; // anything else is new information
        }
        if (m_s.editingKey)
            return changeAnswered();
        return collect();
    }

private:
    Result reply(Step step, QString text, bool gaveUp = false) const
    {
        // The session is copied here, so every change to m_s has to be made before this call.
        return Result{m_s, std::move(step), std::move(text), gaveUp};
    }

    QString summaryText() const { return summary(m_s, m_settings, m_texts); }

    Result changeMenuAnswered()
    {
        // The flag is cleared first and set again only when the answer names no item. Such an
        // answer does not count as a miss, so the menu can be repeated without a limit.
        m_s.choosingField = false;
        // The whole normalised message must equal an entry. Nothing has been removed from the
        // session at this point, so the summary comes back complete.
        if (noChangeAnswers().contains(m_n)) {
            m_s.awaitingConfirm = true;
            return reply(Step::confirm(), summaryText() + u'\n' + m_texts.confirmAgain);
        }
        const std::optional<QString> key = matchFieldKey(m_message, m_settings);
        if (!key) {
            m_s.choosingField = true;
            return reply(Step::askWhichField(), QStringLiteral("請點選要修改的項目："));
        }
        // Marks the item so that the next message goes to changeAnswered. The old value is dropped
        // below, which makes the item count as missing until a new one is stored.
        m_s.editingKey = key;
        if (*key == dateKey) {
            m_s.date.reset();
            return reply(Step::askDate(), QStringLiteral("好的，請問要改成哪一天呢？"));
        }
        if (*key == timeKey) {
            m_s.time.reset();
            return reply(Step::askTime(), QStringLiteral("好的，請問要改成幾點呢？"));
        }
        // The lookup cannot fail: matchFieldKey returned a key other than the two fixed ones, so
        // it came from a question in these same settings.
        const BookingField *field = fieldWithKey(m_settings, *key);
        m_s.values.remove(*key);
        return reply(Step::askField(*field), field->question);
    }

    // Reads the message as the new value of the one item being changed; values extracted for other
    // items are ignored here.
    Result changeAnswered()
    {
        const QString key = *m_s.editingKey;
        // Cleared up front so that a success leaves no edit behind. Each miss below restores it
        // before replying, otherwise the next message would be handled by collect().
        m_s.editingKey.reset();
        if (key == dateKey) {
            if (auto date = validDate(m_extracted.date)) {
                m_s.date = date;
                return nextQuestion();
            }
            m_s.editingKey = key;
            return dateMiss();
        }
        if (key == timeKey) {
            if (auto time = canonicalTime(m_extracted.time)) {
                m_s.time = time;
                return nextQuestion();
            }
            m_s.editingKey = key;
            return timeMiss();
        }
        if (const BookingField *field = fieldWithKey(m_settings, key)) {
            if (const auto extracted = m_extracted.values.constFind(key); extracted != m_extracted.values.constEnd()) {
                m_s.values.insert(key, *extracted);
                return nextQuestion();
            }
            // Without an extracted value the whole message is tried as the answer, under the rules
            // of the question's kind.
            if (auto value = normalize(m_message, *field)) {
                m_s.values.insert(key, *value);
                return nextQuestion();
            }
            m_s.editingKey = key;
            return fieldMiss(*field);
        }
        // Reached when the key belongs to no question in the current settings. The edit is dropped
        // and the dialogue carries on.
        return nextQuestion();
    }

    Result collect()
    {
        // Taken from the incoming session: the constructor has already cleared askingKey in m_s,
        // and the values merged below could make another item the first missing one.
        const std::optional<Step> pending = asking(m_state, m_settings);
        if (auto date = validDate(m_extracted.date))
            m_s.date = date;
        if (auto time = canonicalTime(m_extracted.time))
            m_s.time = time;

        // Points into `pending`, which therefore has to live until the end of this method.
        const BookingField *asked = pending && pending->isAskField() ? &*pending->field : nullptr;
        // A bare skip word such as 「無」 declines the optional question, so a value extracted for
        // that question from this message is ignored.
        const bool skipping = !m_isOpening && asked && !asked->required && skipWords().contains(m_n);

        // Walking the settings rather than the extracted values drops keys that belong to no
        // question, and gives each value the kind it must be normalised for.
        for (const BookingField &field : m_settings.fields) {
            if (skipping && field.key() == asked->key())
                continue;
            const auto extracted = m_extracted.values.constFind(field.key());
            if (extracted == m_extracted.values.constEnd())
                continue;
            if (auto value = normalize(*extracted, field))
                m_s.values.insert(field.key(), *value);
        }

        // The opening message answers no question, so it is not tried as a direct answer.
        if (!m_isOpening && asked) {
            if (std::optional<Result> miss = directAnswer(*asked))
                return *miss;
        }

        // Any changed value counts as progress. Asked for the date, a customer who gives only the
        // time has that stored and is asked for the date again without a miss. Misses on questions
        // were already handled by directAnswer, so only the date and the time are checked below.
        const bool progressed = m_isOpening || m_s.date != m_state.date || m_s.time != m_state.time
            || m_s.values != m_state.values;
        if (!progressed && pending) {
            if (pending->kind == Step::Kind::AskDate && !m_s.date)
                return dateMiss();
            if (pending->kind == Step::Kind::AskTime && !m_s.time)
                return timeMiss();
        }
        return nextQuestion();
    }

    // The message read as the answer to the pending question; a miss when it is
    // none and the question is required.
    std::optional<Result> directAnswer(const BookingField &field)
    {
        const QString key = field.key();
        // The extraction has already supplied a value, and it takes precedence over the raw
        // message.
        if (m_s.values.contains(key))
            return std::nullopt;
        if (!field.required && skipWords().contains(m_n)) {
            // Marking the question as asked is what makes nextMissing pass over it while it has no
            // value.
            m_s.askedOptional.insert(key);
            return std::nullopt;
        }
        using Kind = BookingField::Kind;
        const bool freeText = field.kind == Kind::Text || field.kind == Kind::LongText;
        const bool extractedNothing = !m_extracted.date && !m_extracted.time && m_extracted.values.isEmpty();
        // Free text accepts any message that is not blank, so the whole message is used only when
        // the extraction found nothing in it; otherwise a date sent along would end up inside the
        // answer. The other kinds check the content themselves and need no such guard.
        if (const auto value = normalize(m_message, field); value && (!freeText || extractedNothing)) {
            m_s.values.insert(key, *value);
            return std::nullopt;
        }
        // A short text can still be recovered from a mixed message: for 「靠窗，10/12」 with the date
        // extracted, the piece with digits is dropped and 「靠窗」 is stored.
        if (field.kind == Kind::Text) {
            if (auto clause = leftoverClause(m_message, m_extracted.values.values())) {
                m_s.values.insert(key, *clause);
                return std::nullopt;
            }
        }
        // An optional question gets one chance: an unusable answer moves the dialogue on instead
        // of counting as a miss.
        if (!field.required) {
            m_s.askedOptional.insert(key);
            return std::nullopt;
        }
        return fieldMiss(field);
    }

    Result nextQuestion()
    {
        // Getting here means the message was usable, or at least not a miss, so only misses in an
        // unbroken row add up.
        m_s.misses = 0;
        const std::optional<Step> next = nextMissing(m_s, m_settings);
        if (!next) {
            m_s.awaitingConfirm = true;
            return reply(Step::confirm(), summaryText() + u'\n' + m_texts.confirmPrompt);
        }
        switch (next->kind) {
        case Step::Kind::AskDate: {
            // Looks at the session before this message, so the greeting still appears when the
            // opening message already brought some values.
            const bool nothingYet = !m_state.date && !m_state.time && m_state.values.isEmpty();
            return reply(*next, nothingYet ? QStringLiteral("好的，幫您登記預約 📅 請問想預約哪一天呢？（例如：10/12 或 明天）")
                                           : QStringLiteral("請問想預約哪一天呢？（例如：10/12 或 明天）"));
        }
        case Step::Kind::AskTime:
            return reply(*next, QStringLiteral("請問幾點呢？"));
        case Step::Kind::AskField: {
            const BookingField &field = *next->field;
            // An optional question is marked as asked when it is sent, so nextMissing would skip
            // it next turn. askingKey keeps it pending for exactly that one message.
            if (!field.required) {
                m_s.askedOptional.insert(field.key());
                m_s.askingKey = field.key();
            }
            return reply(*next, field.question);
        }
        default:
            return reply(*next, QString());
        }
    }

    // Counts an unusable answer and asks again. With maxMisses at 3, the first and second miss
    // repeat the question with a hint, and the third ends the dialogue with gaveUp set.
    Result miss(Step step, QString hint)
    {
        m_s.misses += 1;
        if (m_s.misses >= maxMisses)
            return reply(Step::cancelled(), m_texts.gaveUp, true);
        return reply(std::move(step), std::move(hint));
    }
    Result dateMiss()
    {
        return miss(Step::askDate(), QStringLiteral("不好意思，我沒看懂日期，可以再說一次嗎？（例如 10/12、明天、下週三）"));
    }
    Result timeMiss()
    {
        return miss(Step::askTime(), QStringLiteral("不好意思，我沒看懂時間，可以再說一次嗎？（例如 下午 3 點、14:30）"));
    }
    Result fieldMiss(const BookingField &field) { return miss(Step::askField(field), invalidHint(field)); }

    const BookingSession &m_state;
    const QString &m_message;
    const BookingExtracted &m_extracted;
    const BookingSettings &m_settings;
    const FlowTexts &m_texts;
    const bool m_isOpening;
    BookingSession m_s;
    // Has to stay declared before m_length, which is computed from it: members are initialised in
    // the order of their declaration.
    const QString m_n;
    const qsizetype m_length;
};

} // namespace

const QStringList &affirm()
{
    static const QStringList list = words(
        {u"要", u"好", u"是", u"對", u"確認", u"沒錯", u"ok", u"yes", u"可以", u"沒問題", u"正確", u"送出"});
    return list;
}

const QStringList &skipWords()
{
    static const QStringList list = words(
        {u"沒有", u"無", u"不用", u"沒", u"no", u"跳過", u"略過", u"不需要", u"沒有備註", u"無備註"});
    return list;
}

Result advance(const BookingSession &state, const QString &message, const BookingExtracted &extracted,
               const BookingSettings &settings, const FlowTexts &texts, bool isOpening, const QDateTime &now)
{
    return Turn(state, message, extracted, settings, texts, isOpening, now).run();
}

std::optional<Step> nextMissing(const BookingSession &state, const BookingSettings &settings)
{
    // The time depends on the date: with askDate off, askTime has no effect here, and the date is
    // asked before the time.
    if (settings.askDate) {
        if (!state.date)
            return Step::askDate();
        if (settings.askTime && !state.time)
            return Step::askTime();
    }
    for (const BookingField &field : settings.fields) {
        const QString key = field.key();
        if (state.values.contains(key))
            continue;
        // A required question is repeated until it has a value; an optional one is offered only
        // until it is in askedOptional.
        if (field.required || !state.askedOptional.contains(key))
            return Step::askField(field);
    }
    return std::nullopt;
}

std::optional<Step> asking(const BookingSession &state, const BookingSettings &settings)
{
    // An edit comes first, because an item earlier in the order may be missing too while the
    // customer is answering this one.
    if (state.editingKey) {
        if (*state.editingKey == dateKey)
            return Step::askDate();
        if (*state.editingKey == timeKey)
            return Step::askTime();
        if (const BookingField *field = fieldWithKey(settings, *state.editingKey))
            return Step::askField(*field);
    }
    // nextMissing alone would pass over a pending optional question, since it is already in
    // askedOptional.
    if (state.askingKey && !state.values.contains(*state.askingKey)) {
        if (const BookingField *field = fieldWithKey(settings, *state.askingKey))
            return Step::askField(*field);
    }
    return nextMissing(state, settings);
}

QString summary(const BookingSession &state, const BookingSettings &settings, const FlowTexts &texts)
{
    QStringList lines{texts.summaryHeader};
    if (settings.askDate && state.date)
        lines.append(u"・日期：" + pretty(*state.date));
    if (settings.askDate && settings.askTime && state.time)
        lines.append(u"・時間：" + *state.time);
    for (const BookingField &field : settings.fields) {
        // An absent key yields an empty string, so unanswered questions and empty values are both
        // left out.
        const QString value = state.values.value(field.key());
        if (!value.isEmpty())
            lines.append(u"・" + field.name + u"：" + value);
    }
    return lines.join(u'\n');
}

std::optional<QString> matchFieldKey(const QString &answer, const BookingSettings &settings)
{
    const QString text = TextTokenizer::normalized(answer);
    // Question names are tried before the built-in words, so 「入住日期」 selects a question of that
    // name and not the booking's own date. The first name contained in the answer wins, in
    // settings order.
    for (const BookingField &field : settings.fields) {
        const QString name = TextTokenizer::normalized(field.name);
        if (!name.isEmpty() && text.contains(name))
            return field.key();
    }
    const qsizetype length = Text::graphemeCount(text);
    if (settings.askDate) {
        // A lone 天 (or 點 below) is common in ordinary sentences, so it counts only in an answer of
        // fewer than five characters, such as 「哪一天」.
        if (text.contains(u"日期") || text.contains(u"哪天") || (text.contains(u"天") && length < 5))
            return dateKey;
        if (settings.askTime
            && (text.contains(u"時間") || text.contains(u"幾點") || (text.contains(u"點") && length < 5)))
            return timeKey;
    }
    if (isDigitsOnly(text)) {
        bool ok = false;
        // A number too large for 64 bits clears `ok` and selects nothing.
        const qint64 k = text.toLongLong(&ok);
        if (ok && k >= 1) {
            QStringList menu;
            if (settings.askDate) {
                menu.append(dateKey);
                if (settings.askTime)
                    menu.append(timeKey);
            }
            // The order must stay the same as in editableNames, or numbers would pick the wrong
            // item. With date and time asked, "3" is index 2, the first question.
            for (const BookingField &field : settings.fields)
                menu.append(field.key());
            if (k <= menu.size())
                return menu.at(k - 1);
        }
    }
    return std::nullopt;
}

QStringList editableNames(const BookingSettings &settings)
{
    QStringList names;
    if (settings.askDate) {
        names.append(QStringLiteral("日期"));
        if (settings.askTime)
            names.append(QStringLiteral("時間"));
    }
    for (const BookingField &field : settings.fields)
        names.append(field.name);
    return names;
}

QString invalidHint(const BookingField &field)
{
    using Kind = BookingField::Kind;
    switch (field.kind) {
    // A text answer has no format to explain, so the question itself is repeated.
    case Kind::Text:
    case Kind::LongText:
        return field.question;
    case Kind::Number:
        return u"請用數字告訴我" + field.name + u"，例如「2」。";
    case Kind::Phone:
        return QStringLiteral("請輸入 8 到 10 碼的電話號碼。");
    case Kind::Choice:
        return u"請從以下選項選一個：" + field.options.join(u'／');
    case Kind::Date:
        return QStringLiteral("請告訴我大概的日期，例如「12/20」或「下個月中」；還沒決定也可以說「還沒決定」。");
    case Kind::Amount:
        return QStringLiteral("請告訴我大約的金額，例如「10 萬以內」；還沒決定也可以說「還沒決定」。");
    }
    return field.question;
}

std::optional<QString> leftoverClause(const QString &message, const QStringList &used)
{
    QStringList pieces;
    QString current;
    // Closes the current piece. Blank pieces are dropped, so doubled or trailing punctuation adds
    // none.
    const auto flush = [&] {
        const QString piece = Text::trimmedSpaces(current);
        if (!piece.isEmpty())
            pieces.append(piece);
        current.clear();
    };
    for (const QChar c : message) {
        if (c == u'，' || c == u',' || c == u'、' || c == u'；' || c == u';' || c == u'。' || c == u'\n')
            flush();
        else
            current.append(c);
    }
    // The text after the last separator has not been closed by the loop.
    flush();
    // A message of one clause has nothing to separate from the answer.
    if (pieces.size() < 2)
        return std::nullopt;

    QStringList left;
    for (const QString &piece : pieces) {
        bool hasDigit = false;
        // Goes by code points, so that digits stored as surrogate pairs are recognised too. A
        // piece with a digit is taken to hold a date, a time or a number.
        for (const char32_t c : piece.toUcs4()) {
            if (QChar::isDigit(c)) {
                hasDigit = true;
                break;
            }
        }
        if (hasDigit)
            continue;
        bool carriesAnswer = false;
        for (const QString &answer : used) {
            // An empty answer is contained in any text and would rule out every piece.
            if (!answer.isEmpty() && piece.contains(answer, Qt::CaseInsensitive)) {
                carriesAnswer = true;
                break;
            }
        }
        if (!carriesAnswer)
            left.append(piece);
    }
    // Two or more candidates are ambiguous: 「靠窗，10/12，謝謝」 leaves 「靠窗」 and 「謝謝」, so no guess is
    // made.
    if (left.size() != 1)
        return std::nullopt;
    const qsizetype length = Text::graphemeCount(left.first());
    if (length < 2 || length > 40)
        return std::nullopt;
    return left.first();
}

std::optional<Booking> makeBooking(const BookingSession &state, const BookingSettings &settings, const QDateTime &now)
{
    if (!state.date || (settings.askTime && !state.time))
        return std::nullopt;
    Booking booking;
    booking.userId = state.userId;
    booking.date = *state.date;
    booking.time = settings.askTime ? *state.time : QString();
    for (const BookingField &field : settings.fields) {
        const QString value = state.values.value(field.key());
        // Entries are filed under the question's name, not its key; render looks up "{name}" by
        // it.
        if (!value.isEmpty())
            booking.entries.append(Booking::Entry{field.name, value});
    }
    booking.status = QString::fromUtf16(Booking::statusPending);
    booking.createdAt = now;
    return booking;
}

QString render(const QString &templateText, const Booking &booking)
{
    QString text = templateText;
    const QString prettyDate = pretty(booking.date);
    // The fixed placeholders are filled before the answers, so a question that is itself named 日期
    // cannot take over "{日期}".
    text.replace(QStringLiteral("{日期}"), prettyDate);
    text.replace(QStringLiteral("{時間}"), booking.time);
    QStringList lines{u"日期：" + prettyDate};
    if (!booking.time.isEmpty())
        lines.append(u"時間：" + booking.time);
    for (const Booking::Entry &entry : booking.entries)
        lines.append(entry.name + u"：" + entry.value);
    text.replace(QStringLiteral("{預約內容}"), lines.join(u'\n'));
    for (const Booking::Entry &entry : booking.entries)
        text.replace(u'{' + entry.name + u'}', entry.value);
    // Must come after all the replacements, since it deletes whatever placeholders are still in
    // the text.
    removeLeftoverPlaceholders(text);
    // Removing a placeholder that stood between two spaces leaves both: "A {x} B" becomes "A  B"
    // and then "A B".
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return Text::trimmedWhitespace(text);
}

} // namespace Ostrel::BookingFlow
