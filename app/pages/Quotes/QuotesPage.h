#pragma once

// The quote requests of the account the page was opened for, one status at a
// time, with a search over the selected tab; each request in a card of its own
// with its answers, the staff's note, its status actions, the customer's
// conversation and deletion. Every change goes through the model's operations
// in that account; the page follows that account's list through its list model,
// so a change redraws only the rows it touches. The export writes every request
// (not only the shown ones) to the file the user picks; a failed write is shown.

#include "app/pages/Bookings/BookingRow.h"
#include "app/model/AppModel.h"
#include "app/ui/PageScaffold.h"
#include "core/booking/QuoteRequest.h"

#include <QHash>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace OstrelApp {

class Callout;
class Card;
class EmptyState;
class KitButton;
class QuoteListModel;
class StatusPill;
class StatusTabButton;
class TextLabel;

class QuoteRow final : public QWidget
{
    Q_OBJECT

public:
    explicit QuoteRow(QWidget *parent = nullptr);

    void setQuote(const Ostrel::QuoteRequest &quote, const QString &shownName, const QDateTime &now);
    const Ostrel::QuoteRequest &quote() const { return m_quote; }

    TextLabel *nameLabel() const { return m_name; }
    StatusPill *statusPill() const { return m_status; }
    StatusPill *reasonPill() const { return m_reason; }
    QWidget *entriesBox() const { return m_entries; }
    TextLabel *originLabel() const { return m_origin; }
    KitButton *quotedButton() const { return m_quoted; }
    KitButton *wonButton() const { return m_won; }
    KitButton *lostButton() const { return m_lost; }
    KitButton *replyButton() const { return m_reply; }
    KitButton *noteButton() const { return m_noteButton; }
    KitButton *menuButton() const { return m_menuButton; }
    QMenu *statusMenu() const { return m_menu; }
    QWidget *noteBox() const { return m_noteBox; }
    TextLabel *noteText() const { return m_noteText; }
    NoteEditor *noteEditor() const { return m_editor; }
    void openNoteEditor();
    // The popover again with what was typed and why its save did not take.
    void reopenNoteEditor(const QString &typed, const QString &failure);
    // The status menu's items as offered ("改為「…」" and the delete item).
    QStringList menuItems() const;

    static DynamicColor color(Ostrel::QuoteRequest::Status status);

Q_SIGNALS:
    void statusChosen(Ostrel::QuoteRequest::Status status);
    void noteSaved(const QString &note);
    void replyClicked();
    void deleteClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillMenu();

    Ostrel::QuoteRequest m_quote;
    QWidget *m_avatarBox;
    TextLabel *m_name;
    StatusPill *m_status;
    StatusPill *m_reason;
    TextLabel *m_id;
    TextLabel *m_time;
    QWidget *m_entries;
    TextLabel *m_origin;
    KitButton *m_quoted;
    KitButton *m_won;
    KitButton *m_lost;
    KitButton *m_reply;
    KitButton *m_noteButton;
    KitButton *m_menuButton;
    QMenu *m_menu;
    QWidget *m_noteBox;
    TextLabel *m_noteText;
    QPointer<NoteEditor> m_editor;
};

class QuotesPage final : public PageScaffold
{
    Q_OBJECT

public:
    using Status = Ostrel::QuoteRequest::Status;
    // The save panel: the chosen path, or none when dismissed (tests replace it).
    using SavePanel = std::function<std::optional<QString>(const QString &proposed)>;
    static void setSavePanel(SavePanel panel);

    explicit QuotesPage(AppModel &model, QWidget *parent = nullptr);

    static const QList<Status> &tabOrder();
    // The shown list: the tab's requests matching the trimmed search.
    static QList<Ostrel::QuoteRequest> filter(const QList<Ostrel::QuoteRequest> &quotes, Status tab,
                                              const QString &search,
                                              const std::function<QString(const QString &)> &name);

    const QString &accountId() const { return m_accountId; }
    Status tab() const { return m_tab; }
    void setTab(Status tab);
    QuoteListModel *listModel() const { return m_list; }
    KitButton *exportButton() const { return m_export; }
    Callout *intakeHint() const { return m_hint; }
    Callout *exportFailure() const { return m_failure; }
    // Why the last status, note or deletion did not take.
    Callout *writeFailure() const { return m_writeFailure; }
    StatusTabButton *tabButton(Status status) const { return m_tabs.value(int(status)); }
    QLineEdit *searchField() const { return m_search; }
    EmptyState *emptyState() const { return m_empty; }
    QList<QuoteRow *> rows() const;
    QuoteRow *row(qint64 id) const { return m_rows.value(id); }

    // Reads every request, asks for the file and writes it; the button waits
    // meanwhile. A failure is shown above the list and no file is left.
    void exportQuotes();
    bool exporting() const { return m_exporting; }
    // A request's status and note changes, in the page's account; a failure
    // shows above the list (a note's reopens its popover with what was typed).
    void changeStatus(const Ostrel::QuoteRequest &quote, Status status);
    void saveNote(const Ostrel::QuoteRequest &quote, const QString &note);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void chooseExportPath(const QList<Ostrel::QuoteRequest> &requests, const QString &accountId);
    // `show`: the page still shows the account the export was for and the
    // panel was not dismissed.
    void endExport(const std::optional<QString> &failure, bool show);
    void showResult(QCoro::Task<std::optional<QString>> &&task, const QString &accountId);
    void showFailure(const std::optional<QString> &failure);
    void followAccount();
    void refresh();
    QString shownName(const QString &userId) const;
    QuoteRow *rowFor(const Ostrel::QuoteRequest &quote, const QDateTime &now);

    AppModel &m_model;
    QString m_accountId;
    QuoteListModel *m_list;
    Status m_tab = Status::Pending;
    KitButton *m_export;
    bool m_exporting = false;
    Callout *m_hint;
    Callout *m_failure;
    Callout *m_writeFailure = nullptr;
    QHash<int, StatusTabButton *> m_tabs;
    QLineEdit *m_search;
    KitButton *m_clearSearch;
    Card *m_emptyCard;
    EmptyState *m_empty;
    QWidget *m_listBox;
    QVBoxLayout *m_listLayout;
    QHash<qint64, QuoteRow *> m_rows;
    QHash<qint64, Card *> m_cards;
};

} // namespace OstrelApp
