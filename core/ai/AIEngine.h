#pragma once

// The one language-model engine of the process, shared by every account. Each
// task checks the model's availability first, builds its instructions and prompt,
// then waits for one of the two inference slots (first in, first out) and races
// the model call against the time limit; the wait for a slot does not count
// against the limit. Errors of the model layer become AIError here, in one place.
//
// A serialized service: created on one thread and called only there. Its
// bookkeeping is touched only between awaits; the model calls run as network
// exchanges while the engine keeps accepting and queueing callers.

#include "core/ai/AIError.h"
#include "core/ai/AnswerRequest.h"
#include "core/ai/BookingExtraction.h"
#include "core/ai/CancellationToken.h"
#include "core/ai/ChatTurn.h"
#include "core/ai/InferenceGate.h"
#include "core/ai/Intent.h"
#include "core/ai/LanguageModel.h"
#include "core/ai/ModelAvailability.h"
#include "core/util/Expected.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <atomic>
#include <functional>

namespace Ostrel {

class EventLog;

class AIEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AIEngine)

public:
    using AnswerRequest = Ostrel::AnswerRequest;

    struct SmokeTestResult
    {
        QString text;   // exactly as the model wrote it
        double seconds; // including any wait for a slot
    };

    static constexpr qint64 maxConcurrentInferences = 2;
    static constexpr const char16_t *unknownMarker = u"【轉人工】";
    // Taken for a time limit that is not a number.
    static constexpr double defaultInferenceTimeout = 15;

    // The availability reasons, in Linux wording about the local model server.
    static constexpr const char16_t *reasonNotConfigured = u"尚未設定本機模型伺服器的位址，或位址不正確，請在設定中填寫伺服器位址";
    static constexpr const char16_t *reasonNotReachable = u"無法連線到本機模型伺服器，請確認伺服器已啟動、位址正確";
    static constexpr const char16_t *reasonModelNotReady = u"模型尚未載入完成，或伺服器上找不到指定的模型，請稍後再試";
    static constexpr const char16_t *reasonOther = u"模型目前不可用";

    AIEngine(LanguageModel &model, double inferenceTimeout, EventLog &log, QObject *parent = nullptr);

    // Any thread.
    double inferenceTimeout() const { return m_inferenceTimeout; }
    // Inferences already racing keep the limit they started with.
    void setTimeout(double seconds);
    void setInferenceTimeout(double seconds) { setTimeout(seconds); }

    qint64 waitingCount() const { return m_gate.waitingCount(); }
    qint64 runningCount() const { return m_gate.running(); }

    // The model's cached availability; never waits. Any thread.
    ModelAvailability availability() const;
    static ModelAvailability availabilityFor(ModelState state);
    bool supportsTraditionalChinese() const;
    // Language codes of the model's languages, ascending; a code shared by several
    // languages is listed once for each.
    QStringList supportedLanguageCodes() const;

    // The AIError a failure of the model layer stands for.
    static AIError map(const ModelError &error);

    // Every task may be given a token; cancelling it ends the task as soon as its
    // model call stops (a caller still queued for a slot takes it first), and the
    // task then fails as timed out.
    QCoro::Task<Expected<IntentResult, AIError>> classifyIntent(QString message, QList<ChatTurn> history,
                                                               QString complaintExclusions, bool quoteEnabled,
                                                               CancellationToken cancel = {});
    static QString intentInstructions(const QString &complaintExclusions, bool quoteEnabled);

    QCoro::Task<Expected<QString, AIError>> generateAnswer(AnswerRequest request, CancellationToken cancel = {});
    QCoro::Task<Expected<QString, AIError>> generateGreeting(QString message, ReplyRules rules, ShopProfile shop,
                                                            CancellationToken cancel = {});
    QCoro::Task<Expected<BookingExtracted, AIError>> extractBooking(QString message, BookingSettings settings,
                                                                   QDateTime now, CancellationToken cancel = {});
    QCoro::Task<Expected<SmokeTestResult, AIError>> smokeTest(CancellationToken cancel = {});

private:
    template<class T>
    using Operation = std::function<QCoro::Task<Expected<T, ModelError>>(CancellationToken)>;

    QCoro::Task<std::optional<AIError>> checkAvailability();
    QCoro::Task<Expected<QString, AIError>> generateOnce(AnswerRequest request, QList<ChatTurn> history,
                                                        QStringList contexts, QString question, CancellationToken cancel);
    QCoro::Task<Expected<QString, AIError>> respondText(ModelRequest request, double seconds, CancellationToken cancel);

    // The gate, then the race; the slot is given back after the model call ended.
    template<class T>
    QCoro::Task<Expected<T, AIError>> withTimeout(double seconds, Operation<T> operation, CancellationToken cancel);
    // The race alone: the operation against the time limit.
    template<class T>
    QCoro::Task<Expected<T, AIError>> runWithTimeout(double seconds, Operation<T> operation, CancellationToken cancel);

    LanguageModel &m_model;
    EventLog &m_log;
    std::atomic<double> m_inferenceTimeout; // read by the owner's thread too
    InferenceGate m_gate{maxConcurrentInferences};
};

} // namespace Ostrel
