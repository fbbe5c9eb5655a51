#pragma once

// The messages of one customer, oldest at the top, a day separator before the
// first message of every day. The list never holds a whole history: it opens
// with the newest page from the database and reads the page before the oldest
// shown whenever the user scrolls near the top, keeping the view where it was.
// A reload of the account's conversations refreshes the newest page (new
// messages, and stored media that arrived after their placeholder). Every page
// is read off the GUI thread (AppModel::threadPage); a refresh asked for while
// one is out is read once more after it, and an answer that a newer reading of
// the newest page overtook is dropped.

#include "core/store/ConversationMessage.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QScrollArea>

#include <optional>

class QVBoxLayout;

namespace OstrelApp {

class AccountRuntime;
class AppModel;

class ThreadMessageList : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int pageSize = 60;
    // How close to the top (in pixels) a scroll reads the page before.
    static constexpr int pageInMargin = 400;

    ThreadMessageList(AppModel &model, AccountRuntime &runtime, const QString &userId, const QString &name,
                      QWidget *parent = nullptr);

    // The messages shown, oldest first.
    const QList<Ostrel::ConversationMessage> &messages() const { return m_messages; }
    // Whether the oldest stored message is shown.
    bool reachedStart() const { return m_reachedStart; }
    // Reads the page before the oldest shown; false when there is none (or a
    // reading is out already).
    bool loadOlder();
    // Refreshes the newest page from the database.
    void refresh();
    // A page is being read (tests).
    bool isReading() const { return m_newestReading || m_loading; }
    // The day labels shown, top to bottom.
    QStringList separatorLabels() const;
    void setCustomerName(const QString &name);
    // Opens at the first customer media shown instead of the newest message.
    void scrollToFirstMedia();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Entry;
    QWidget *makeEntry(const Ostrel::ConversationMessage &message, const Ostrel::ConversationMessage *previous);
    void rebuildFrom(qsizetype index);
    void scrollToEnd(bool animated);
    void maybeLoadOlder();
    void openPosition();
    void applyNewest(const QList<Ostrel::ConversationMessage> &fresh);
    void applyOlder(const QList<Ostrel::ConversationMessage> &older);

    AppModel &m_model;
    QPointer<AccountRuntime> m_runtime;
    QString m_userId;
    QString m_name;
    QList<Ostrel::ConversationMessage> m_messages;
    QList<QWidget *> m_entries;
    QWidget *m_column;
    QVBoxLayout *m_layout;
    QString m_accountId;
    bool m_reachedStart = false;
    bool m_loading = false;
    bool m_newestReading = false;
    bool m_newestAgain = false;
    // Moves on when the history shown starts again, so an older page's answer
    // for a history no longer shown is dropped.
    quint64 m_generation = 0;
    bool m_scrolledOnce = false;
    bool m_openAtMedia = false;
    // The newest message is in view: a picture that is decoded later, and grows
    // the list, keeps it there.
    bool m_atEnd = false;
    // After older messages were put on top: the distance to the bottom to keep.
    std::optional<int> m_keepFromBottom;
    QDateTime m_today;
};

} // namespace OstrelApp
