#pragma once

// The messages of one customer's thread in one account, oldest first, as rows.
// The model never holds a whole history: it opens with the newest page and
// reads the page before the oldest row when asked (a view scrolled near its
// top), each page through AppModel::threadPage off the GUI thread. It hears of
// its own account's conversations only: a change there reads the newest page
// again and turns the difference into row-level changes at the end of the
// thread (new messages inserted, stored media that arrived after their
// placeholder changed, a cleared history removed), so a view keeps its rows,
// its current row and a press under way. A refresh asked for while one is out
// is read once more after it; an older page read for a history that was
// started again meanwhile is dropped.

#include "app/model/AccountRuntime.h"
#include "app/model/KeyedListModel.h"
#include "core/store/ConversationMessage.h"

#include <QDateTime>

namespace OstrelApp {

class AppModel;

struct ThreadMessageRow
{
    Ostrel::ConversationMessage message;
    // The first message shown of its (local) day: a day separator goes above it.
    bool startsDay = false;
    // The stored rating of an assistant's reply (1, -1 or 0).
    int rating = 0;

    friend bool operator==(const ThreadMessageRow &, const ThreadMessageRow &) = default;
};

class ThreadMessageModel final : public KeyedListModel<ThreadMessageRow>
{
    Q_OBJECT

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1, // qint64, or invalid
        RoleRole,                         // the stored role: "user", "staff", "assistant", …
        CreatedAtRole,
        StartsDayRole,
        RatingRole,
    };
    static constexpr int pageSize = 60;

    ThreadMessageModel(AppModel &model, const QString &accountId, const QString &userId, QObject *parent = nullptr);

    const QString &accountId() const { return m_accountId; }
    const QString &userId() const { return m_userId; }
    // The customer's name as the account knows it now.
    const QString &customerName() const { return m_name; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The messages shown, oldest first.
    QList<Ostrel::ConversationMessage> messages() const;
    // Whether the oldest stored message is a row.
    bool reachedStart() const { return m_reachedStart; }
    // Reads the page before the oldest row; false when there is none (or a
    // reading is out already).
    bool loadOlder();
    // Reads the newest page again.
    void refresh();
    // A page is being read.
    bool isReading() const { return m_newestReading || m_loadingOlder; }

    static QString accessibleText(const ThreadMessageRow &row, const QString &name, const QDateTime &now);

Q_SIGNALS:
    // The newest page was applied; `grew` when messages came at the end.
    void newestApplied(bool grew);
    // `count` older messages came in at the top.
    void olderApplied(int count);
    void customerNameChanged(const QString &name);

protected:
    QString keyOf(const ThreadMessageRow &row) const override;

private:
    void publish(QList<Ostrel::ConversationMessage> messages);
    void applyNewest(const QList<Ostrel::ConversationMessage> &fresh);
    void applyOlder(const QList<Ostrel::ConversationMessage> &older);
    void followCustomers();

    AppModel &m_model;
    const QString m_accountId;
    const QString m_userId;
    QString m_name;
    bool m_reachedStart = false;
    bool m_loadingOlder = false;
    bool m_newestReading = false;
    bool m_newestAgain = false;
    // Moves on when the history shown starts again, so an older page's answer
    // for a history no longer shown is dropped.
    quint64 m_generation = 0;
};

} // namespace OstrelApp
