// What the broadcast editor and the recipients sheet read and write: the check
// that the stored record is still the one the editor opened, the editor's
// draft, the tag it puts on an audience, and the recipients the sheet lists.
// Each runs in the account the view was opened for, found again by its id
// after every wait, with the database work off the GUI thread.

#include "app/model/AppModel.h"
#include "app/model/AppModelBroadcastShared.h"

#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <atomic>

namespace OstrelApp {

using namespace Ostrel;
using namespace BroadcastOps;

namespace {

// Whether the stored record is still the one the editor opened: the same
// status and last save, or still none for one that was new then.
bool sameAsOpened(const std::optional<Broadcast> &stored, const Broadcast &opened, bool isNew)
{
    if (!stored)
        return isNew;
    return stored->status == opened.status && stored->updatedAt == opened.updatedAt;
}

} // namespace

QCoro::Task<std::optional<QString>> AppModel::checkEditedBroadcast(QString accountId, Broadcast opened, bool isNew)
{
    QPointer<AppModel> self(this);
    AccountRuntime *rt = runtime(accountId);
    if (!rt)
        co_return editedAccountGoneText;
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const QString id = opened.id;
    QFuture<std::optional<Broadcast>> reading = QtConcurrent::run([store, id] { return store->broadcast(id); });
    const std::optional<Broadcast> stored = co_await reading;
    if (gone(self) || !runtime(accountId))
        co_return editedAccountGoneText;
    if (!sameAsOpened(stored, opened, isNew))
        co_return editedRecordMovedText;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::saveBroadcastDraft(QString accountId, Broadcast record, Broadcast opened,
                                                                 bool isNew)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    if (!runtime(accountId))
        co_return editedAccountGoneText;
    // The check and the store are one write unit: nothing stored between them
    // (a schedule that began sending, a save elsewhere) is replaced unseen,
    // and a write that fails leaves the stored record as it was.
    const auto moved = std::make_shared<std::atomic<bool>>(false);
    StoreWrite write = [record, opened, isNew, moved](KnowledgeStore &store) -> DatabaseResult {
        const DatabaseExpected<bool> stored =
            store.updateBroadcast(opened.id, [&](const std::optional<Broadcast> &before) -> std::optional<Broadcast> {
                if (!sameAsOpened(before, opened, isNew))
                    return std::nullopt;
                return record;
            });
        if (!stored)
            return unexpected(stored.error());
        if (!stored.value())
            *moved = true;
        return {};
    };
    QCoro::Task<std::optional<QString>> writing =
        writeStore(accountId, std::move(write), category,
                   QStringLiteral("草稿「") + record.displayName() + QStringLiteral("」沒有儲存："));
    const std::optional<QString> failed = co_await writing;
    if (failed)
        co_return QStringLiteral("草稿沒有儲存：") + *failed;
    if (*moved)
        co_return editedRecordMovedText;
    if (gone(self))
        co_return std::nullopt;
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return std::nullopt;
    // The list shows the draft before the editor closes.
    QFuture<void> published = rt->reloadBroadcasts();
    co_await published;
    co_return std::nullopt;
}

QCoro::Task<> AppModel::tagCustomers(QString accountId, QString tag, QStringList userIds)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    AccountRuntime *rt = runtime(accountId);
    if (!rt)
        co_return;
    auto work = [store = rt->store(), tag, userIds] { store->setTag(tag, userIds, true); };
    QFuture<void> tagging = QtConcurrent::run(&writer(accountId), std::move(work));
    co_await tagging;
    if (gone(self))
        co_return;
    // The tags enter the audiences and the customers' notes.
    QPointer<AccountRuntime> found(runtime(accountId));
    if (!found)
        co_return;
    QFuture<void> broadcasts = found->reloadBroadcasts();
    QFuture<void> conversations = found->reloadConversations();
    co_await broadcasts;
    co_await conversations;
}

QCoro::Task<std::optional<QList<BroadcastRecipient>>> AppModel::broadcastRecipients(QString accountId, QString broadcastId)
{
    AccountRuntime *rt = runtime(accountId);
    if (!rt)
        co_return std::nullopt;
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    QFuture<QList<BroadcastRecipient>> reading =
        QtConcurrent::run([store, broadcastId] { return store->recipients(broadcastId); });
    // What was read is the account's as it was then, even when it has been
    // removed since: the sheet asks again only while the account is there.
    QList<BroadcastRecipient> rows = co_await reading;
    co_return rows;
}

} // namespace OstrelApp
