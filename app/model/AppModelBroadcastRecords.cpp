// What is done with a broadcast's records besides sending it: the recipients
// export, duplicates, and the quota reserve that broadcasts leave alone.

#include "app/model/AppModel.h"
#include "app/model/AppModelBroadcastShared.h"

#include "core/util/CsvFile.h"

#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace OstrelApp {

using namespace Ostrel;
using namespace BroadcastOps;
using Stop = BroadcastSender::Stop;

namespace {

// The slot of the account's broadcast gate, given back when the write ends.
class GateHold
{
public:
    explicit GateHold(std::shared_ptr<InferenceGate> gate) : m_gate(std::move(gate)) {}
    GateHold(const GateHold &) = delete;
    GateHold &operator=(const GateHold &) = delete;
    ~GateHold() { m_gate->release(); }

private:
    std::shared_ptr<InferenceGate> m_gate;
};

} // namespace

std::shared_ptr<InferenceGate> AppModel::broadcastGate(const QString &accountId)
{
    auto &gate = m_broadcastGates[accountId];
    if (!gate)
        gate = std::make_shared<InferenceGate>(1);
    return gate;
}

QCoro::Task<std::optional<QString>> AppModel::changeBroadcast(QPointer<AccountRuntime> rt, QString id,
                                                              BroadcastChange change)
{
    QPointer<AppModel> self(this);
    if (!rt)
        co_return accountGoneText;
    const auto gate = broadcastGate(rt->accountId());
    co_await gate->acquire();
    const GateHold hold(gate);
    if (!alive(self, rt))
        co_return accountGoneText;
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    struct Written
    {
        std::optional<QString> failure;
        bool stored = false;
    };
    QFuture<Written> writing = QtConcurrent::run([store, id, change]() -> Written {
        QString refusal;
        const DatabaseExpected<bool> stored =
            store->updateBroadcast(id, [&](const std::optional<Broadcast> &before) { return change(before, refusal); });
        if (!stored)
            return {QStringLiteral("群發沒有儲存：") + stored.error().message, false};
        if (!stored.value())
            return {refusal.isEmpty() ? std::nullopt : std::optional<QString>(refusal), false};
        return {std::nullopt, true};
    });
    const Written written = co_await writing;
    if (!alive(self, rt))
        co_return written.failure ? written.failure : std::optional<QString>(accountGoneText);
    if (written.failure)
        m_log.warning(category, u"[" + rt->account().name + u"] " + *written.failure);
    // The list shows what was stored (or what is stored, after a refusal)
    // before the next write of the account begins.
    QFuture<void> published = rt->reloadBroadcasts();
    co_await published;
    co_return written.failure;
}

QString AppModel::suggestedRecipientsExportName(const Broadcast &broadcast)
{
    return QStringLiteral("Vorsk 群發名單-") + broadcast.displayName() + QStringLiteral(".csv");
}

QCoro::Task<std::optional<QString>> AppModel::exportBroadcastRecipients(Broadcast broadcast, QString path,
                                                                        AccountRuntime *given)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(given ? given : currentOrNull());
    if (!rt)
        co_return accountGoneText;
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const QHash<QString, QString> names = rt->displayNames();
    const QString id = broadcast.id;
    QFuture<std::optional<QString>> writing = QtConcurrent::run([store, names, id, path] {
        QStringList lines{QStringLiteral("顧客,狀態,送出時間,失敗原因,userId")};
        for (const BroadcastRecipient &row : store->recipients(id)) {
            const QString sentAt =
                row.sentAt ? row.sentAt->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
            lines << QStringList{CsvFile::field(names.value(row.userId)), CsvFile::field(label(row.status)),
                                 CsvFile::field(sentAt), CsvFile::field(row.error), CsvFile::field(row.userId)}
                         .join(u',');
        }
        return CsvFile::write(path, lines);
    });
    const std::optional<QString> failure = co_await writing;
    if (failure && self && rt)
        m_log.warning(category, u"[" + rt->account().name + u"] 群發名單沒有匯出：" + *failure);
    co_return failure;
}

QCoro::Task<std::optional<QString>> AppModel::duplicateBroadcast(Broadcast broadcast, AccountRuntime *given)
{
    QPointer<AccountRuntime> rt(given ? given : currentOrNull());
    // The copy is made of the record as stored when the write's turn comes:
    // an edit saved meanwhile is in it.
    Broadcast copy = Broadcast::named(QString());
    copy.createdAt = broadcastNow();
    copy.updatedAt = copy.createdAt;
    const QString sourceId = broadcast.id;
    if (!rt)
        co_return accountGoneText;
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const auto gate = broadcastGate(rt->accountId());
    QPointer<AppModel> self(this);
    co_await gate->acquire();
    std::optional<QString> failure;
    {
        const GateHold hold(gate);
        if (!alive(self, rt))
            co_return accountGoneText;
        QFuture<std::optional<QString>> writing = QtConcurrent::run([store, sourceId, copy]() mutable -> std::optional<QString> {
            const std::optional<Broadcast> source = store->broadcast(sourceId);
            if (!source)
                return broadcastGoneText;
            copy.name = source->displayName() + QStringLiteral("（複製）");
            copy.content = source->content;
            copy.target = source->target;
            copy.filter = source->filter;
            copy.shortage = source->shortage;
            copy.order = source->order;
            copy.priorityTag = source->priorityTag;
            if (const DatabaseResult saved = store->saveBroadcast(copy); !saved)
                return QStringLiteral("群發沒有複製：") + saved.error().message;
            return std::nullopt;
        });
        failure = co_await writing;
        if (!alive(self, rt))
            co_return failure ? failure : std::optional<QString>(accountGoneText);
        if (failure)
            m_log.warning(category, u"[" + rt->account().name + u"] " + *failure);
        QFuture<void> published = rt->reloadBroadcasts();
        co_await published;
    }
    co_return failure;
}

QCoro::Task<std::optional<QString>> AppModel::deleteBroadcast(Broadcast broadcast, AccountRuntime *given)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(given ? given : currentOrNull());
    if (!rt)
        co_return accountGoneText;
    if (rt->activeBroadcastIds().contains(broadcast.id))
        co_return sendingNotDeletedText;
    const auto gate = broadcastGate(rt->accountId());
    co_await gate->acquire();
    const GateHold hold(gate);
    if (!alive(self, rt))
        co_return accountGoneText;
    // Claimed by a start while this waited for its turn: the send goes on.
    if (rt->activeBroadcastIds().contains(broadcast.id))
        co_return sendingNotDeletedText;
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const QString id = broadcast.id;
    QFuture<std::optional<QString>> deleting = QtConcurrent::run([store, id]() -> std::optional<QString> {
        const DatabaseExpected<bool> deleted = store->deleteBroadcastUnlessSending(id);
        if (!deleted)
            return QStringLiteral("群發沒有刪除：") + deleted.error().message;
        if (!deleted.value())
            return sendingNotDeletedText;
        return std::nullopt;
    });
    const std::optional<QString> failure = co_await deleting;
    if (!alive(self, rt))
        co_return failure ? failure : std::optional<QString>(accountGoneText);
    if (failure)
        m_log.warning(category, u"[" + rt->account().name + u"] " + *failure);
    QFuture<void> published = rt->reloadBroadcasts();
    co_await published;
    co_return failure;
}

void AppModel::setBroadcastReserve(int percent, int minimum)
{
    AccountRuntime &rt = current();
    percent = std::clamp(percent, 0, 100);
    minimum = std::max(minimum, 0);
    AppSettings settings = rt.settings();
    settings.broadcast.reservePercent = percent;
    settings.broadcast.reserveMinimum = minimum;
    rt.setSettings(settings);
    AppSettings saved = rt.savedSettings();
    saved.broadcast.reservePercent = percent;
    saved.broadcast.reserveMinimum = minimum;
    rt.setSavedSettings(saved);
    if (isSnapshotMode())
        return;
    (void)writeSettingsField(
        rt,
        [percent, minimum](AppSettings &s) {
            s.broadcast.reservePercent = percent;
            s.broadcast.reserveMinimum = minimum;
        },
        u"[" + rt.account().name + u"] 無法儲存群發保留則數：", category);
}

} // namespace OstrelApp
