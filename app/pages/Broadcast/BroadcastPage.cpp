/*
 * Lists the broadcasts of the account being shown and carries out what their rows ask for.
 * followAccount() handles a switch by closing the open sheets and dropping the rows; refresh()
 * then draws from the runtime's state, and refreshContext() has the model read that state again.
 * Row requests arrive in act(), which looks the record up anew and then opens a sheet, asks for
 * confirmation or passes the work on. Failure texts from start() and report() land in m_message,
 * which refresh() shows. The coroutines compare the account or a generation number after waiting,
 * so a late answer does not touch the page of another account.
 */
#include "app/pages/Broadcast/BroadcastPage.h"

#include "app/model/PageCatalogue.h"
#include "app/pages/Broadcast/BroadcastEditor.h"
#include "app/pages/Broadcast/BroadcastRecipientsSheet.h"
#include "app/pages/Broadcast/BroadcastRow.h"
#include "app/pages/Broadcast/BroadcastText.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/pages/Broadcast/QuotaCard.h"
#include "app/pages/Usage/FriendsInsightCard.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace OstrelApp {

using namespace Ostrel;
using Action = BroadcastRow::Action;

BroadcastPage::BroadcastPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Broadcast), false, nullptr, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-broadcast"));

    m_accountNote = new Callout(QString(), QStringLiteral("person.crop.circle"), namedColor(NamedColor::Blue));
    m_accountNote->setObjectName(QStringLiteral("broadcastAccountNote"));
    addContent(m_accountNote);

    m_quota = new QuotaCard(model);
    connect(m_quota, &QuotaCard::refreshRequested, this, &BroadcastPage::refreshContext);
    addContent(m_quota);

    m_messageNote = new Callout(QString(), QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange));
    m_messageNote->setObjectName(QStringLiteral("broadcastMessage"));
    m_messageNote->setVisible(false);
    addContent(m_messageNote);

    QHBoxLayout *header = nullptr;
    addContent(BroadcastUi::row(header, 6));
    m_count = BroadcastUi::text(QString(), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText), false);
    m_count->setObjectName(QStringLiteral("broadcastCount"));
    header->addWidget(m_count);
    header->addStretch(1);
    m_new = new KitButton(tr("新增群發"), KitButton::Style::Prominent);
    m_new->setObjectName(QStringLiteral("newBroadcast"));
    m_new->setSymbol(QStringLiteral("plus"));
    m_new->setTint(Theme::line());
    connect(m_new, &KitButton::clicked, this, &BroadcastPage::newBroadcast);
    header->addWidget(m_new);

    m_empty = new Card;
    m_empty->setObjectName(QStringLiteral("broadcastEmpty"));
    m_empty->addRow(new EmptyState(QStringLiteral("megaphone"), tr("還沒有群發過"),
                                   tr("按「新增群發」，挑一群顧客發訊息或卡片。送出前會先算好會用掉幾則。")));
    addContent(m_empty);

    m_list = BroadcastUi::column(m_listLayout, 12);
    m_list->setObjectName(QStringLiteral("broadcastList"));
    addContent(m_list);
    contentLayout()->addStretch(1);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        // Only a change to the accounts themselves can alter which one is shown; changes inside an
        // account come through the next connection.
        if (aspects & AppModel::Aspect::Accounts)
            followAccount();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id != m_accountId)
            return;
        // The aspects that lead to a redraw. One match is enough: a change carrying Quota together
        // with an aspect outside this set still redraws, while one carrying none of these is
        // skipped.
        constexpr auto drawn = AccountRuntime::Aspect::Broadcasts | AccountRuntime::Aspect::Quota
                               | AccountRuntime::Aspect::Settings | AccountRuntime::Aspect::Credentials
                               | AccountRuntime::Aspect::RichMenus | AccountRuntime::Aspect::Account
                               | AccountRuntime::Aspect::Customers;
        if (aspects & drawn)
            refresh();
    });
    // Comes last, since it draws into the notes, the quota card and the list made above.
    followAccount();
}

BroadcastPage::~BroadcastPage() = default;

void BroadcastPage::followAccount()
{
    AccountRuntime *rt = m_model.currentOrNull();
    const QString id = rt ? rt->accountId() : QString();
    // The same account with rows on show needs nothing, as its changes come through
    // accountChanged. With no rows the function goes on, so an empty list is drawn and read again.
    if (id == m_accountId && !m_rows.isEmpty())
        return;
    // Compared before m_accountId is overwritten; afterwards the two would always be equal.
    const bool switched = id != m_accountId;
    m_accountId = id;
    if (switched) {
        // The sheets belong to the account they were opened for. An editor
        // with edits was asked about before the switch, so what is open now
        // may close.
        if (m_editor)
            m_editor->discardEdits();
        if (m_recipients)
            m_recipients->reject();
        if (m_stats)
            m_stats->reject();
        // Needs the new m_accountId, which it uses to find the runtime and to tell whether the
        // card is still the right one.
        placeFriendsCard();
        m_message.reset();
        for (BroadcastRow *r : std::as_const(m_rows))
            r->deleteLater();
        m_rows.clear();
    }
    refresh();
    // The account's broadcasts, quota and friend statistics, read again for
    // each account shown.
    if (switched || !m_refreshing)
        refreshContext();
}

void BroadcastPage::placeFriendsCard()
{
    // The card belongs to the account it was made for: another account gets a
    // card of its own, in the same place under the quota card.
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (m_friends && m_friends->accountId() == m_accountId)
        return;
    if (m_friends) {
        contentLayout()->removeWidget(m_friends);
        m_friends->deleteLater();
        m_friends = nullptr;
    }
    // Tested only after the old card is gone, so a page without an account shows no card instead
    // of the previous account's.
    if (!rt)
        return;
    m_friends = new FriendsInsightCard(m_model, *rt);
    m_friends->setObjectName(QStringLiteral("broadcastFriends"));
    // The place is found from the quota card and not from a fixed number: with that card at index
    // 1 the new one goes in at 2, and what followed moves down by one.
    contentLayout()->insertWidget(contentLayout()->indexOf(m_quota) + 1, m_friends);
}

// Returns a copy, which stays valid when the runtime's list changes, for instance while a
// confirmation is open.
std::optional<Broadcast> BroadcastPage::stored(const QString &id) const
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt)
        return std::nullopt;
    for (const Broadcast &b : rt->broadcasts()) {
        if (b.id == id)
            return b;
    }
    return std::nullopt;
}

// Read from the layout, which gives the order on screen; m_rows only finds a row by its id. Layout
// items that are not rows are skipped by the cast.
QList<BroadcastRow *> BroadcastPage::rows() const
{
    QList<BroadcastRow *> out;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto *r = qobject_cast<BroadcastRow *>(m_listLayout->itemAt(i)->widget()))
            out << r;
    }
    return out;
}

void BroadcastPage::refresh()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    const bool several = m_model.runtimes().size() >= 2;
    // Naming the account helps only where there are at least two to confuse; with one the note
    // stays hidden.
    m_accountNote->setVisible(several && rt);
    if (rt)
        m_accountNote->setText(tr("以下是「") + rt->account().name + tr("」的群發訊息，每個官方帳號各自計算額度。"));
    m_quota->refresh();
    m_messageNote->setVisible(m_message.has_value());
    m_messageNote->setText(m_message.value_or(QString()));

    const QList<Broadcast> broadcasts = rt ? rt->broadcasts() : QList<Broadcast>();
    m_count->setText(QString::number(broadcasts.size()) + tr(" 筆群發"));
    // The same condition as in newBroadcast(), so the button is enabled exactly when a press would
    // open the editor.
    m_new->setEnabled(rt && rt->hasSecret() && rt->hasToken());
    m_empty->setVisible(broadcasts.isEmpty());
    m_list->setVisible(!broadcasts.isEmpty());

    // Rows are kept by id and drawn again in place; gone ones leave, the order
    // follows the runtime's list.
    QSet<QString> seen;
    int index = 0;
    // After each pass the first index + 1 places hold the right rows. With A and C on screen and
    // A, B, C in the list, A stays, B is made and inserted at 1, and C is then already at 2 and is
    // not moved. Without a runtime the list is empty, so rt is not null in here.
    for (const Broadcast &b : broadcasts) {
        seen.insert(b.id);
        BroadcastRow *r = m_rows.value(b.id);
        if (!r) {
            r = new BroadcastRow;
            connect(r, &BroadcastRow::actionRequested, this,
                    [this](BroadcastRow::Action action, const QString &id) { act(int(action), id); });
            m_rows.insert(b.id, r);
        }
        // A broadcast with no entry is drawn without progress, which is different from progress of
        // zero.
        const auto progress = rt->broadcastProgress().constFind(b.id);
        r->display(b,
                   progress == rt->broadcastProgress().constEnd()
                       ? std::nullopt
                       : std::optional<AccountRuntime::BroadcastProgress>(*progress),
                   rt->contentDecks());
        if (m_listLayout->indexOf(r) != index) {
            m_listLayout->removeWidget(r);
            m_listLayout->insertWidget(index, r);
        }
        ++index;
    }
    // erase() returns the next entry, so the iterator is advanced by hand only for a row that
    // stays.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        // Taken out of the layout at once, so rows() no longer finds it while the deletion waits
        // for the event loop. The deletion is deferred because the action that led here may have
        // come from this very row.
        m_listLayout->removeWidget(*it);
        (*it)->deleteLater();
        it = m_rows.erase(it);
    }
}

void BroadcastPage::refreshContext()
{
    runRefresh();
}

QCoro::Task<> BroadcastPage::runRefresh()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt)
        co_return;
    QPointer<BroadcastPage> self(this);
    QPointer<AccountRuntime> runtime(rt);
    // Numbers the refreshes. If number 1 is still waiting when a switch starts number 2, number 1
    // finds 2 on its return and leaves; only number 2 ends the refreshing state and redraws.
    const quint64 generation = ++m_refreshGeneration;
    m_refreshing = true;
    m_quota->setRefreshing(true);
    co_await m_model.refreshBroadcastContext(rt);
    // A refresh for an account no longer shown, or overtaken by a newer one,
    // leaves the flag to that one.
    if (!self || generation != m_refreshGeneration)
        co_return;
    m_refreshing = false;
    m_quota->setRefreshing(false);
    refresh();
}

BroadcastEditor *BroadcastPage::openEditor(const Broadcast &broadcast)
{
    // One editor at a time: while one is open the request returns it, and the broadcast passed in
    // is not used.
    if (m_editor)
        return m_editor;
    m_editor = new BroadcastEditor(m_model, m_accountId, broadcast, BroadcastEditor::Step::Content, this);
    // The page keeps no closed editor: it is deleted once finished, however it was closed, and the
    // next request builds a new one. open() returns at once and does not wait for the answer.
    connect(m_editor, &QDialog::finished, m_editor, &QObject::deleteLater);
    m_editor->open();
    return m_editor;
}

void BroadcastPage::newBroadcast()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt || !rt->hasSecret() || !rt->hasToken())
        return;
    // The new record goes to the editor only; nothing is stored until the user saves, schedules or
    // sends it there.
    openEditor(Broadcast::named(QString()));
}

// The action travels as an int and is cast back to the row's enum below. An id whose record has
// gone since the row was drawn does nothing.
void BroadcastPage::act(int action, const QString &broadcastId)
{
    // The record as the runtime holds it now, not the one the row was drawn with.
    const std::optional<Broadcast> b = stored(broadcastId);
    if (!b)
        return;
    switch (Action(action)) {
    case Action::Edit:
        // Asked of the current record: a row drawn as editable may have changed status before the
        // press was handled.
        if (b->isEditable())
            openEditor(*b);
        break;
    case Action::SendMissed:
        start(*b, false);
        break;
    case Action::CancelSchedule:
        report(m_model.cancelBroadcastSchedule(*b, m_model.runtime(m_accountId)));
        break;
    case Action::Stop:
        // stopBroadcast() takes no account, so it is called only while the model's current account
        // is the page's.
        if (m_model.currentOrNull() && m_model.current().accountId() == m_accountId)
            m_model.stopBroadcast(*b);
        break;
    case Action::Resume: {
        // A copy for the callback: the dialog answers after act() has returned, when b no longer
        // exists. The other confirmations below do the same.
        const Broadcast asked = *b;
        ConfirmDialog::ask(this, {tr("續發給還沒收到的人？"), BroadcastText::resumeMessage(asked), tr("續發"), false},
                           [self = QPointer<BroadcastPage>(this), asked] {
                               if (self)
                                   self->start(asked, true);
                           });
        break;
    }
    case Action::Recipients:
        if (!m_recipients) {
            m_recipients = new BroadcastRecipientsSheet(m_model, m_accountId, *b, this);
            connect(m_recipients, &QDialog::finished, m_recipients, &QObject::deleteLater);
            m_recipients->open();
        }
        break;
    case Action::Stats: {
        AccountRuntime *rt = m_model.runtime(m_accountId);
        if (m_stats || !rt)
            break;
        // Statistics open only for a broadcast that has ended as Done or Partial, judged by the
        // status it has now.
        if (b->status != BroadcastStatus::Done && b->status != BroadcastStatus::Partial)
            break;
        m_stats = new BroadcastStatsSheet(m_model, *rt, *b, this);
        connect(m_stats, &QDialog::finished, m_stats, &QObject::deleteLater);
        m_stats->open();
        break;
    }
    case Action::ConfirmNotSent: {
        const Broadcast asked = *b;
        ConfirmDialog::ask(this,
                           {tr("確定 LINE 沒有發出去？"),
                            tr("上次發給全部好友時沒有等到 LINE 的回覆，LINE 可能已經發出去了。請先到 LINE 官方帳號後台的群發記錄確認。確定沒有發出去，這筆群發才會回到草稿，可以再發一次；如果其實已經發出去，再發一次顧客會收到兩次。"),
                            tr("確認沒有送出"), false},
                           [self = QPointer<BroadcastPage>(this), asked] {
                               if (!self)
                                   return;
                               AccountRuntime *rt = self->m_model.runtime(self->m_accountId);
                               if (rt)
                                   self->report(self->m_model.confirmBroadcastNotSent(asked, rt));
                           });
        break;
    }
    case Action::Duplicate:
        report(m_model.duplicateBroadcast(*b, m_model.runtime(m_accountId)));
        break;
    case Action::Delete: {
        // A broadcast being sent is not offered for deletion; the question does not even appear.
        if (b->status == BroadcastStatus::Sending)
            break;
        const Broadcast asked = *b;
        ConfirmDialog::ask(this,
                           {tr("刪除這筆群發？"), tr("發送記錄與名單會一起刪除。已經送出的訊息不會收回。"), tr("刪除"), true},
                           [self = QPointer<BroadcastPage>(this), asked] {
                               if (self)
                                   self->remove(asked);
                           });
        break;
    }
    }
}

// Takes the record by value, because the coroutine still needs it after the caller's copy is gone.
// Used for a missed schedule, with resume false, and for a confirmed resume, with resume true.
QCoro::Task<> BroadcastPage::start(Broadcast broadcast, bool resume)
{
    QPointer<BroadcastPage> self(this);
    QPointer<AccountRuntime> rt(m_model.runtime(m_accountId));
    if (!rt)
        co_return;
    const QString accountId = m_accountId;
    const std::optional<QString> result = co_await m_model.startBroadcast(broadcast, resume, rt);
    // An answer that comes after a switch is dropped, as its text would appear under the wrong
    // account.
    if (!self || self->m_accountId != accountId)
        co_return;
    // Assigned whatever the result, so a start that succeeds also clears an earlier failure from
    // the note; report() leaves the note alone in that case.
    m_message = result;
    refresh();
}

// The runtime is looked up when the deletion is confirmed, not when it was asked for. Waiting on
// report() gives a failed deletion the same way into the page's note as the other writes.
QCoro::Task<> BroadcastPage::remove(Broadcast broadcast)
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (rt)
        co_await report(m_model.deleteBroadcast(std::move(broadcast), rt));
}

// Takes over a write that its caller has already started and only waits for its end, so each
// action in act() can hand its task here in a single line.
QCoro::Task<> BroadcastPage::report(QCoro::Task<std::optional<QString>> write)
{
    // A write that stored nothing says why in the page's note, while the page
    // still shows the account it was asked for; a success leaves the note.
    QPointer<BroadcastPage> self(this);
    const QString accountId = m_accountId;
    const std::optional<QString> failure = co_await std::move(write);
    // The order matters: self is tested first, because m_accountId must not be read once the page
    // is gone.
    if (!self || m_accountId != accountId || !failure)
        co_return;
    m_message = failure;
    refresh();
}

} // namespace OstrelApp
