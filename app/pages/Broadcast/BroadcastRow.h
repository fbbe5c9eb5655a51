#pragma once

// One broadcast of the broadcast page's list: its name, status, last change,
// summary, the progress of a send under way, a missed schedule, the last error,
// and the actions its status allows. The row shows the record it is given and
// asks the page for every action by the broadcast's id, so an action acts on the
// record as the runtime holds it at the click.

#include "app/model/AccountRuntime.h"
#include "app/ui/Card.h"
#include "app/ui/Spinner.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Callout.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "core/broadcast/Broadcast.h"

#include <QPointer>

#include <optional>

class QAction;
class QMenu;

namespace OstrelApp {

class Callout;
class KitButton;
class MeterBar;
class Spinner;
class StatusPill;
class ElidedLabel;
class TextLabel;

class BroadcastRow final : public Card
{
    Q_OBJECT

public:
    enum class Action { Edit, SendMissed, CancelSchedule, Stop, Resume, Recipients, Stats, ConfirmNotSent, Duplicate, Delete };

    explicit BroadcastRow(QWidget *parent = nullptr);

    void display(const Ostrel::Broadcast &b, const std::optional<AccountRuntime::BroadcastProgress> &progress,
              const QList<Ostrel::ContentDeck> &decks);
    const Ostrel::Broadcast &broadcast() const { return m_broadcast; }

    ElidedLabel *nameLabel() const { return m_name; }
    StatusPill *statusPill() const { return m_status; }
    TextLabel *detailLabel() const { return m_detail; }
    // Present only while shown.
    MeterBar *progressBar() const { return m_bar; }
    TextLabel *progressLabel() const { return m_progressText; }
    Spinner *progressSpinner() const { return m_spinner; }
    Callout *missedNote() const { return m_missed; }
    TextLabel *errorLabel() const { return m_error; }
    // The action buttons shown, by their object names ("edit", "sendMissed", …).
    KitButton *button(const QString &name) const;
    QStringList buttonNames() const;
    // The more-actions menu's items shown.
    QMenu *menu() const { return m_menu; }
    QAction *menuAction(Action action) const;

Q_SIGNALS:
    void actionRequested(OstrelApp::BroadcastRow::Action action, const QString &broadcastId);

private:
    void addButton(QLayout *layout, const QString &name, const QString &text, Action action, bool prominent,
                   bool destructive = false);

    Ostrel::Broadcast m_broadcast;
    QWidget *m_body = nullptr;
    ElidedLabel *m_name = nullptr;
    StatusPill *m_status = nullptr;
    TextLabel *m_updated = nullptr;
    TextLabel *m_detail = nullptr;
    QPointer<MeterBar> m_bar;
    QPointer<TextLabel> m_progressText;
    QPointer<Spinner> m_spinner;
    QPointer<Callout> m_missed;
    QPointer<TextLabel> m_error;
    QWidget *m_dynamic = nullptr;
    QList<QPointer<KitButton>> m_buttons;
    QMenu *m_menu = nullptr;
    QAction *m_duplicate = nullptr;
    QAction *m_delete = nullptr;
};

} // namespace OstrelApp
