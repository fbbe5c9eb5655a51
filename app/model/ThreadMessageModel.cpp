#include "app/model/ThreadMessageModel.h"

#include "app/model/AppModel.h"
#include "app/model/ListText.h"

#include <QCoro/QCoroTask>

namespace OstrelApp {

using Ostrel::ConversationMessage;

namespace {

bool sameDay(const QDateTime &a, const QDateTime &b)
{
    return a.toLocalTime().date() == b.toLocalTime().date();
}

} // namespace

ThreadMessageModel::ThreadMessageModel(AppModel &model, const QString &accountId, const QString &userId,
                                       QObject *parent)
    : KeyedListModel(parent)
    , m_model(model)
    , m_accountId(accountId)
    , m_userId(userId)
{
    if (const AccountRuntime *rt = model.runtime(accountId))
        m_name = rt->customerName(userId);
    connect(&model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id != m_accountId)
            return;
        if (aspects & AccountRuntime::Aspect::Conversations) {
            if (const AccountRuntime *rt = m_model.runtime(m_accountId); rt && rt->customerName(m_userId) != m_name) {
                m_name = rt->customerName(m_userId);
                if (rowCount() > 0)
                    Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::AccessibleTextRole});
                Q_EMIT customerNameChanged(m_name);
            }
            refresh();
        }
        if (aspects & AccountRuntime::Aspect::Customers)
            followCustomers();
    });
    refresh();
}

QString ThreadMessageModel::keyOf(const ThreadMessageRow &row) const
{
    if (row.message.id)
        return u'#' + QString::number(*row.message.id);
    // A message without a row of its own (never one the database hands out).
    return u'~' + QString::number(row.message.createdAt.toMSecsSinceEpoch()) + u'/' + row.message.role + u'/'
           + row.message.text;
}

QList<ConversationMessage> ThreadMessageModel::messages() const
{
    QList<ConversationMessage> out;
    out.reserve(rowCount());
    for (const ThreadMessageRow &row : rows())
        out.append(row.message);
    return out;
}

void ThreadMessageModel::publish(QList<ConversationMessage> messages)
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    QList<ThreadMessageRow> next;
    next.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        ThreadMessageRow row;
        row.startsDay = next.isEmpty() || !sameDay(next.last().message.createdAt, messages[i].createdAt);
        if (rt && messages[i].id && messages[i].role != ConversationMessage::roleUser
            && messages[i].role != ConversationMessage::roleStaff)
            row.rating = rt->ratings().value(*messages[i].id, 0);
        row.message = std::move(messages[i]);
        next.append(std::move(row));
    }
    setRows(std::move(next));
}

void ThreadMessageModel::followCustomers()
{
    // The ratings: only the rows whose rating changed are announced.
    publish(messages());
}

bool ThreadMessageModel::loadOlder()
{
    if (m_reachedStart || rowCount() == 0 || m_loadingOlder || !m_model.runtime(m_accountId))
        return false;
    m_loadingOlder = true;
    const quint64 generation = m_generation;
    QCoro::connect(m_model.threadPage(m_accountId, m_userId, rowAt(0).message, pageSize), this,
                   [this, generation](std::optional<QList<ConversationMessage>> older) {
                       m_loadingOlder = false;
                       if (generation != m_generation)
                           return;
                       if (!older || older->isEmpty()) {
                           m_reachedStart = true;
                           return;
                       }
                       applyOlder(*older);
                   });
    return true;
}

void ThreadMessageModel::applyOlder(const QList<ConversationMessage> &older)
{
    m_reachedStart = older.size() < pageSize;
    const int before = rowCount();
    publish(older + messages());
    Q_EMIT olderApplied(rowCount() - before);
}

void ThreadMessageModel::refresh()
{
    if (!m_model.runtime(m_accountId))
        return;
    if (m_newestReading) {
        // The reading out may have begun before what changed.
        m_newestAgain = true;
        return;
    }
    m_newestReading = true;
    QCoro::connect(m_model.threadPage(m_accountId, m_userId, std::nullopt, pageSize), this,
                   [this](std::optional<QList<ConversationMessage>> fresh) {
                       m_newestReading = false;
                       if (fresh)
                           applyNewest(*fresh);
                       else if (rowCount() == 0)
                           m_reachedStart = true;
                       if (std::exchange(m_newestAgain, false))
                           refresh();
                   });
}

void ThreadMessageModel::applyNewest(const QList<ConversationMessage> &fresh)
{
    const QList<ConversationMessage> shown = messages();
    const qsizetype before = shown.size();
    // Where the newest page begins among the rows.
    qsizetype start = -1;
    if (!fresh.isEmpty() && fresh.first().id) {
        for (qsizetype i = shown.size() - 1; i >= 0; --i) {
            if (shown[i].id == fresh.first().id) {
                start = i;
                break;
            }
        }
    }
    if (start < 0) {
        // No overlap (the first page, more new messages than a page, or the
        // history was cleared): the thread starts again from the newest page.
        ++m_generation;
        m_reachedStart = fresh.size() < pageSize;
        publish(fresh);
    } else {
        publish(shown.mid(0, start) + fresh);
    }
    Q_EMIT newestApplied(rowCount() > before);
}

QString ThreadMessageModel::accessibleText(const ThreadMessageRow &row, const QString &name, const QDateTime &now)
{
    const ConversationMessage &message = row.message;
    QString speaker;
    if (message.role == ConversationMessage::roleUser)
        speaker = name;
    else if (message.role == ConversationMessage::roleStaff)
        speaker = QStringLiteral("店家");
    else
        speaker = QStringLiteral("AI 回覆");
    QStringList parts{speaker, ListText::spokenTime(message.createdAt, now), message.text.simplified()};
    if (row.rating == 1)
        parts << QStringLiteral("已評為回覆得好");
    else if (row.rating == -1)
        parts << QStringLiteral("已評為回覆不好");
    return parts.join(QStringLiteral("，"));
}

QVariant ThreadMessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ThreadMessageRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.message.text;
    case Qt::AccessibleTextRole:
        return accessibleText(row, m_name, QDateTime::currentDateTime());
    case MessageIdRole:
        return row.message.id ? QVariant(*row.message.id) : QVariant();
    case RoleRole:
        return row.message.role;
    case CreatedAtRole:
        return row.message.createdAt;
    case StartsDayRole:
        return row.startsDay;
    case RatingRole:
        return row.rating;
    default:
        return {};
    }
}

} // namespace OstrelApp
