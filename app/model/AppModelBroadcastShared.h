#pragma once

// What the broadcast operations of the application model share: the claim on a
// broadcast's identifier while its start runs, the one-step-at-a-time guard of
// a narrowcast, and the check that a task may still touch its model after a wait.
// Private to the model's broadcast files.

#include "app/model/AppModel.h"

#include <QPointer>
#include <QString>

namespace OstrelApp::BroadcastOps {

using namespace Ostrel;

inline const QString category = QStringLiteral("broadcast");

// A start's refusal when the stored record was cancelled, edited or deleted
// while the start waited for LINE.
inline const QString changedDuringStartText =
    QStringLiteral("這筆群發在準備發送時被取消或修改了，這次沒有送出。請確認後再發。");

// The refusals of the broadcast writes.
inline const QString accountGoneText = QStringLiteral("這個官方帳號已經移除，這次沒有儲存。");
inline const QString broadcastGoneText = QStringLiteral("這筆群發已經刪除了，這次沒有儲存。");
inline const QString sendingNotDeletedText = QStringLiteral("這筆群發正在發送中，不能刪除。要刪除請先停止發送。");
inline const QString movedMeanwhileText = QStringLiteral(
    "這筆群發剛剛有了變動（例如排程時間到了已經開始發送，或在別處被修改），這次沒有儲存。請看過最新的狀態再試一次。");

// A claim on a broadcast's identifier in its runtime: released when it goes,
// unless the send it guards has begun (keep()).
class Claim
{
public:
    Claim(AccountRuntime &rt, QString id) : m_rt(&rt), m_id(std::move(id)) { m_rt->setBroadcastActive(m_id, true); }
    ~Claim()
    {
        if (!m_kept && m_rt && !m_rt->isEnding())
            m_rt->setBroadcastActive(m_id, false);
    }
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;
    void keep() { m_kept = true; }

private:
    QPointer<AccountRuntime> m_rt;
    QString m_id;
    bool m_kept = false;
};

// One narrowcast step at a time per broadcast.
class StepGuard
{
public:
    StepGuard(AccountRuntime &rt, QString id) : m_rt(&rt), m_id(std::move(id))
    {
        m_taken = !m_rt->narrowcastSteps().contains(m_id);
        if (m_taken)
            m_rt->narrowcastSteps().insert(m_id);
    }
    ~StepGuard()
    {
        if (m_taken && !m_kept && m_rt && !m_rt->isEnding())
            m_rt->narrowcastSteps().remove(m_id);
    }
    StepGuard(const StepGuard &) = delete;
    StepGuard &operator=(const StepGuard &) = delete;
    bool taken() const { return m_taken; }
    // No later step for the rest of the runtime's life.
    void keep() { m_kept = true; }

private:
    QPointer<AccountRuntime> m_rt;
    QString m_id;
    bool m_taken = false;
    bool m_kept = false;
};

// Whether a task may still touch its model and runtime after a wait. A
// runtime being destroyed ends its sender's waits, which resumes the sends
// inside its destructor: they must drop their outcome then.
inline bool alive(const QPointer<AppModel> &model, const QPointer<AccountRuntime> &rt)
{
    return model && rt && !rt->isEnding();
}

inline qint64 availableCount(const BroadcastCheck &check)
{
    if (!check.budget || !check.budget->limit)
        return 0;
    return check.budget->available().value_or(0);
}

inline QString number(qint64 n)
{
    return QString::number(n);
}

} // namespace OstrelApp::BroadcastOps
