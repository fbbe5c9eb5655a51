/*
 * Sorts customer messages by intent, writes answers and greetings, and extracts booking details,
 * all through one shared model. Each task asks for the cached model state, builds its request and
 * wraps the model call in a closure, which runs once the gate grants a slot. Plain text goes
 * through respondText, while the two structured tasks send a schema and turn the returned JSON
 * into their own result types. runWithTimeout is the single point where the limit, the caller's
 * cancellation and the model's errors meet. A slot must be released on each path that acquired it,
 * or later callers wait for good.
 */
#include "core/ai/AIEngine.h"

#include "core/ai/AnswerPrompt.h"
#include "core/ai/ContinuousTimer.h"
#include "core/ai/IntentPrompt.h"
#include "core/foundation/EventLog.h"
#include "core/util/Text.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace Ostrel {

namespace {

// A limit that is no number, or no time at all, would fail every inference
// the moment it starts: the default stands in.
double sanitizedTimeout(double seconds)
{
    // NaN needs its own test because every ordering comparison with it is false, so the second
    // condition alone would let it through. Thus 0, -3 and NaN all become 15, while 0.5 is kept.
    return std::isnan(seconds) || seconds <= 0 ? AIEngine::defaultInferenceTimeout : seconds;
}

} // namespace

// The model and the log are held by reference, so both must outlive the engine and any task still
// running on it.
AIEngine::AIEngine(LanguageModel &model, double inferenceTimeout, EventLog &log, QObject *parent)
    : QObject(parent), m_model(model), m_log(log), m_inferenceTimeout(sanitizedTimeout(inferenceTimeout))
{
}

// Tasks read the limit before they queue for a slot, so a caller already waiting keeps the old
// value too. The second attempt of generateAnswer reads it afresh.
void AIEngine::setTimeout(double seconds)
{
    m_inferenceTimeout = sanitizedTimeout(seconds);
}

// Unknown gets the general reason here, although checkAvailability lets a task go ahead in that
// state. The switch has no default, so a compiler that checks enum switches can point out a state
// added later.
ModelAvailability AIEngine::availabilityFor(ModelState state)
{
    switch (state) {
    case ModelState::Available:
        return ModelAvailability::available();
    case ModelState::NotConfigured:
        return ModelAvailability::unavailable(QString::fromUtf16(reasonNotConfigured));
    case ModelState::NotReachable:
        return ModelAvailability::unavailable(QString::fromUtf16(reasonNotReachable));
    case ModelState::ModelNotReady:
        return ModelAvailability::unavailable(QString::fromUtf16(reasonModelNotReady));
    case ModelState::Unknown:
    case ModelState::Unavailable:
        break;
    }
    return ModelAvailability::unavailable(QString::fromUtf16(reasonOther));
}

ModelAvailability AIEngine::availability() const
{
    return availabilityFor(m_model.state());
}

bool AIEngine::supportsTraditionalChinese() const
{
    return m_model.supportsLocale(QLocale(QStringLiteral("zh-Hant-TW")));
}

QStringList AIEngine::supportedLanguageCodes() const
{
    QStringList codes;
    for (const auto &tag : m_model.supportedLanguages()) {
        const QLocale::Language language = QLocale(tag).language();
        // Qt gives the C locale for a tag it cannot match, and that is no language to list.
        if (language == QLocale::C || language == QLocale::AnyLanguage)
            continue;
        // Only the language survives, without script or region: zh-Hant and zh-Hans both add zh,
        // and both entries stay.
        codes.append(QLocale::languageToCode(language));
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

// The kind chosen here steers later code: generateAnswer retries only on ContextExceeded, so that
// kind must not be folded into another. Only the Other kind passes on the model layer's own
// description; the rest get fixed values or texts.
AIError AIEngine::map(const ModelError &error)
{
    switch (error.kind) {
    case ModelError::Kind::ContextSizeExceeded:
        return AIError::contextExceeded();
    case ModelError::Kind::AssetsUnavailable:
        return AIError::unavailable(QStringLiteral("模型資源不可用"));
    case ModelError::Kind::GuardrailViolation:
        return AIError::guardrail();
    case ModelError::Kind::UnsupportedGuide:
        return AIError::other(QStringLiteral("不支援的輸出格式限制"));
    case ModelError::Kind::DecodingFailure:
        return AIError::other(QStringLiteral("模型輸出解析失敗"));
    case ModelError::Kind::RateLimited:
        return AIError::other(QStringLiteral("模型請求過於頻繁"));
    case ModelError::Kind::Refusal:
        return AIError::refused();
    // A cancelled call is reported as a timeout, so callers have one outcome to handle for a call
    // that was cut short.
    case ModelError::Kind::Timeout:
    case ModelError::Kind::Cancelled:
        return AIError::timeout();
    case ModelError::Kind::Other:
        break;
    }
    return AIError::other(error.description);
}

// An empty result means the task may go ahead; otherwise it holds the error to return. Nothing is
// awaited inside, so the check costs neither a slot nor a request.
QCoro::Task<std::optional<AIError>> AIEngine::checkAvailability()
{
    // The cached state decides at once. A state not known yet (the first probe
    // after start-up or a settings change is still under way) holds nothing
    // back: the model call itself shows whether the server answers.
    const ModelState state = m_model.state();
    if (state == ModelState::Unknown)
        co_return std::nullopt;
    const ModelAvailability availability = availabilityFor(state);
    if (!availability.isAvailable())
        co_return AIError::unavailable(availability.reason());
    co_return std::nullopt;
}

template<class T>
QCoro::Task<Expected<T, AIError>> AIEngine::runWithTimeout(double seconds, Operation<T> operation,
                                                           CancellationToken cancel)
{
    // The model call gets a token of its own that the time limit and the caller
    // can both cancel. Either way the call is awaited until it has stopped, so a
    // slot is never given back while its request is still running.
    CancellationToken call;
    // Records that the limit ran out, whatever the call returns afterwards. With a limit of 15
    // seconds, an answer arriving at 15.2 still ends as a timeout. The flag and the token live in
    // this coroutine's frame, which lasts until the awaited call is over, so the closures may hold
    // them by reference.
    bool timedOut = false;
    ContinuousTimer timer;
    QObject::connect(&timer, &ContinuousTimer::timedOut, [&timedOut, &call] {
        timedOut = true;
        call.cancel();
    });
    // A cancel from the caller leaves timedOut false, so the call's own outcome decides: a
    // Cancelled error maps to a timeout, but an answer that was already complete is still
    // returned.
    const auto link = cancel.onCancelled([&call] { call.cancel(); });
    timer.start(seconds);

    Expected<T, ModelError> result = co_await operation(call);
    timer.stop();
    if (timedOut)
        co_return unexpected(AIError::timeout()); // a late answer is dropped
    if (!result)
        co_return unexpected(map(result.error()));
    co_return std::move(result).value();
}

// The clock starts only after the slot is granted. With a limit of 15 seconds, a caller that
// queues for 8 and is answered in 14 succeeds after 22. The result is kept in a local so that the
// slot is free again before the caller resumes.
template<class T>
QCoro::Task<Expected<T, AIError>> AIEngine::withTimeout(double seconds, Operation<T> operation,
                                                        CancellationToken cancel)
{
    co_await m_gate.acquire();
    Expected<T, AIError> result = co_await runWithTimeout<T>(seconds, std::move(operation), std::move(cancel));
    m_gate.release();
    co_return result;
}

// The closure owns a copy of the request because it may run long after this point, once a slot is
// free. It stays alive as a parameter of runWithTimeout until the model call has finished.
QCoro::Task<Expected<QString, AIError>> AIEngine::respondText(ModelRequest request, double seconds,
                                                              CancellationToken cancel)
{
    LanguageModel *model = &m_model;
    // Named, not built inside the co_await expression: g++ 12 destroys a closure or
    // aggregate temporary created there twice.
    Operation<QString> operation = [model, request](CancellationToken token) { return model->respond(request, token); };
    co_return co_await withTimeout<QString>(seconds, std::move(operation), std::move(cancel));
}

QString AIEngine::intentInstructions(const QString &complaintExclusions, bool quoteEnabled)
{
    return IntentPrompt::instructions(complaintExclusions, quoteEnabled);
}

QCoro::Task<Expected<IntentResult, AIError>> AIEngine::classifyIntent(QString message, QList<ChatTurn> history,
                                                                     QString complaintExclusions, bool quoteEnabled,
                                                                     CancellationToken cancel)
{
    if (auto unavailable = co_await checkAvailability())
        co_return unexpected(*unavailable);

    const ModelRequest request{intentInstructions(complaintExclusions, quoteEnabled),
                               IntentPrompt::prompt(message, history),
                               GenerationOptions{IntentPrompt::temperature, IntentPrompt::maximumResponseTokens}};
    const GenerationSchema schema{QStringLiteral("IntentResult"), IntentResult::generationSchema(), true};
    LanguageModel *model = &m_model;
    Operation<QJsonObject> operation = [model, request, schema](CancellationToken token) {
        return model->respond(request, schema, token);
    };
    const auto content = co_await withTimeout<QJsonObject>(m_inferenceTimeout.load(), std::move(operation), std::move(cancel));
    if (!content)
        co_return unexpected(content.error());

    // There is no error branch for the conversion: whatever the JSON holds becomes an
    // IntentResult.
    IntentResult result = IntentResult::fromContent(content.value());
    // The schema is the same whether quotes are on or off; only the instructions differ. The model
    // can therefore still answer Quote, which is turned into Inquiry so that callers never see a
    // disabled intent.
    if (!quoteEnabled && result.intent == Intent::Quote)
        result.intent = Intent::Inquiry;
    co_return result;
}

// Makes at most two model calls, each with its own wait for a slot and its own full time limit. A
// timeout, refusal or cancellation ends the task after the first.
QCoro::Task<Expected<QString, AIError>> AIEngine::generateAnswer(AnswerRequest request, CancellationToken cancel)
{
    if (auto unavailable = co_await checkAvailability())
        co_return unexpected(*unavailable);

    // Trims to the budget before the first call, so the retry below is for requests the model
    // still finds too long.
    const TokenBudget::Fitted fitted = request.budget.fit(request.history, request.contexts, request.question);
    // The token is copied here because the retry needs it again; only the last use moves it.
    auto first = co_await generateOnce(request, fitted.history, fitted.contexts, fitted.question, cancel);
    if (first || first.error().kind() != AIError::Kind::ContextExceeded)
        co_return first;

    m_log.warning(QStringLiteral("ai"), QStringLiteral("超出上下文，縮減後重試"));
    const QList<ChatTurn> noHistory;
    // The retry drops the whole history and cuts down the contexts that were already fitted, but
    // keeps the fitted question. If that is too long as well, its error goes to the caller.
    const QStringList kept = AnswerPrompt::retryContexts(fitted.contexts);
    co_return co_await generateOnce(request, noHistory, kept, fitted.question, std::move(cancel));
}

// The request still carries the history, contexts and question from before fitting, so the pieces
// to use come in as separate arguments. A change to the prompt must read those and not the
// request's own fields.
QCoro::Task<Expected<QString, AIError>> AIEngine::generateOnce(AnswerRequest request, QList<ChatTurn> history,
                                                               QStringList contexts, QString question,
                                                               CancellationToken cancel)
{
    const ModelRequest modelRequest{AnswerPrompt::answerInstructions(request),
                                    AnswerPrompt::answerPrompt(request, history, contexts, question),
                                    GenerationOptions{AnswerPrompt::answerTemperature, AnswerPrompt::answerTokenLimit(request)}};
    const auto text = co_await respondText(modelRequest, m_inferenceTimeout.load(), std::move(cancel));
    if (!text)
        co_return text;
    co_return Text::trimmedWhitespace(text.value());
}

// Nothing is fitted to a budget and nothing is retried here, so a message too long for the model
// comes back as ContextExceeded.
QCoro::Task<Expected<QString, AIError>> AIEngine::generateGreeting(QString message, ReplyRules rules, ShopProfile shop,
                                                                  CancellationToken cancel)
{
    if (auto unavailable = co_await checkAvailability())
        co_return unexpected(*unavailable);

    const ModelRequest request{AnswerPrompt::greetingInstructions(rules, shop),
                               AnswerPrompt::greetingPrompt(message),
                               GenerationOptions{AnswerPrompt::greetingTemperature, AnswerPrompt::greetingTokens}};
    const auto text = co_await respondText(request, m_inferenceTimeout.load(), std::move(cancel));
    if (!text)
        co_return text;
    co_return Text::trimmedWhitespace(text.value());
}

QCoro::Task<Expected<AIEngine::SmokeTestResult, AIError>> AIEngine::smokeTest(CancellationToken cancel)
{
    if (auto unavailable = co_await checkAvailability())
        co_return unexpected(*unavailable);

    // Started before respondText queues for a slot, so with both slots busy the reported time can
    // exceed the limit given to the call.
    QElapsedTimer elapsed;
    elapsed.start();
    const ModelRequest request{QString::fromUtf16(AnswerPrompt::smokeInstructions),
                               QString::fromUtf16(AnswerPrompt::smokePrompt),
                               GenerationOptions{AnswerPrompt::smokeTemperature, AnswerPrompt::smokeTokens}};
    // Allows twice the usual limit, 30 seconds at the default of 15.
    const auto text = co_await respondText(request, m_inferenceTimeout * 2, std::move(cancel));
    if (!text)
        co_return unexpected(text.error());
    SmokeTestResult result{text.value(), double(elapsed.nsecsElapsed()) / 1e9};
    co_return result;
}

QCoro::Task<Expected<BookingExtracted, AIError>> AIEngine::extractBooking(QString message, BookingSettings settings,
                                                                         QDateTime now, CancellationToken cancel)
{
    if (auto unavailable = co_await checkAvailability())
        co_return unexpected(*unavailable);

    // The day is taken from the caller's time and not from the clock, so the same message and time
    // always give the same instructions.
    const QString today = BookingExtraction::formatToday(now);
    // The schema is built from the shop's settings and can fail, unlike the fixed one for intents.
    const auto schema = BookingExtraction::schema(settings);
    if (!schema)
        co_return unexpected(AIError::other(schema.error())); // before any slot is taken

    const ModelRequest request{BookingExtraction::instructions(settings, today), BookingExtraction::prompt(message),
                               GenerationOptions{BookingExtraction::temperature, BookingExtraction::maximumResponseTokens}};
    const GenerationSchema generation = schema.value();
    LanguageModel *model = &m_model;
    // Read before the wait, so a limit changed while this task is queued does not affect it.
    const double seconds = m_inferenceTimeout;

    Operation<QJsonObject> operation = [model, request, generation](CancellationToken token) {
        return model->respond(request, generation, token);
    };

    // Pairs acquire and release by hand, as withTimeout does. An early return placed between the
    // two would keep one of the two slots taken for good, which is why the error is examined only
    // after the release.
    co_await m_gate.acquire();
    const auto content = co_await runWithTimeout<QJsonObject>(seconds, std::move(operation), std::move(cancel));
    m_gate.release();
    if (!content)
        co_return unexpected(content.error());
    // Reads the content with the same settings that shaped the schema, so both sides agree on what
    // was asked for.
    co_return BookingExtraction::result(content.value(), settings);
}

} // namespace Ostrel
