/*
 * Builds the sheet's frame and carries a working copy of one broadcast to the point where it is
 * stored, scheduled or started. The name field changes the copy through edit(), which posts a
 * single redraw per event-loop turn; the redraw asks canAdvance() and canSend() anew, so no gate
 * result is ever kept. Changing the step replaces the view in the scroll area. The coroutines
 * send() and saveDraft() share m_busy, which is set before their first wait, and after each wait
 * they test a QPointer before touching a member, because the sheet may be gone by then. Both end
 * by accepting the dialog or by leaving it open with m_error shown.
 */
#include "app/pages/Broadcast/BroadcastEditor.h"

#include "app/model/AppModel.h"
#include "app/pages/Broadcast/BroadcastSteps.h"
#include "app/pages/Broadcast/BroadcastText.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/window/UnsavedChanges.h"
#include "core/broadcast/BroadcastPlanner.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// One value for the whole process, made on first use. Empty means no override, and zone() then
// falls back to the system's zone.
std::optional<QTimeZone> &zoneOverride()
{
    static std::optional<QTimeZone> zone;
    return zone;
}

// One button of the step indicator: the number in a circle and the title, on
// a capsule tinted while it is the current step.
class StepIndicator final : public QAbstractButton
{
public:
    StepIndicator(int number, const QString &title, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_number(number)
    {
        setText(title);
        // The accessible name joins number and title, so the second step is announced as "2 對象"
        // and not by its title alone.
        setAccessibleName(QString::number(number) + u' ' + title);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the button, but a click does not move the focus to it, so choosing a step
        // with the mouse brings up no focus ring.
        setFocusPolicy(Qt::TabFocus);
    }
    void setCurrent(bool current)
    {
        m_current = current;
        update();
    }
    QSize sizeHint() const override
    {
        // Measured in DemiBold, the wider face used for the current step, so the button keeps its
        // width when the step changes. The sum is left margin, circle, gap, text and right margin:
        // a title 50.3 wide gives 8 + 18 + 5 + 50.3 + 8 = 89.3, rounded up to 90.
        const QFontMetricsF fm(KitFont::font(12.5, QFont::DemiBold));
        return QSize(int(std::ceil(8 + 18 + 5 + fm.horizontalAdvance(text()) + 8)), 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        if (m_current) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::line().withOpacity(0.12).resolve());
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        if (hasFocus()) {
            p.setPen(QPen(namedColor(NamedColor::Blue).resolve(), 2));
            p.setBrush(Qt::NoBrush);
            // The 2-pixel pen is centred on its path, so the path is drawn 1 pixel inside the
            // rectangle; on the edge itself half of the ring would be clipped.
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2, r.height() / 2);
        }
        // Centred vertically: at the hinted height of 28 the circle starts at (28 - 18) / 2 = 5.
        // Its right edge is 26, so the title below begins at 31, matching the sum in sizeHint().
        const QRectF circle(8, (r.height() - 18) / 2, 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(m_current ? Theme::line().resolve() : namedColor(NamedColor::Gray).withOpacity(0.25).resolve());
        p.drawEllipse(circle);
        p.setFont(KitFont::font(11, QFont::Bold));
        p.setPen(m_current ? QColor(Qt::white) : namedColor(NamedColor::SecondaryText).resolve());
        p.drawText(circle, Qt::AlignCenter, QString::number(m_number));
        p.setFont(KitFont::font(12.5, m_current ? QFont::DemiBold : QFont::Normal));
        p.setPen(m_current ? namedColor(NamedColor::PrimaryText).resolve()
                           : namedColor(NamedColor::SecondaryText).resolve());
        p.drawText(QRectF(circle.right() + 5, 0, r.width() - circle.right() - 5, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    int m_number;
    bool m_current = false;
};

} // namespace

QString BroadcastEditor::title(Step step)
{
    switch (step) {
    case Step::Content:
        return tr("內容");
    case Step::Audience:
        return tr("對象");
    case Step::Quota:
        return tr("額度檢查");
    case Step::Send:
        return tr("發送");
    }
    // Reached only by a value outside the enum, since every step returns above.
    return {};
}

// Passing nullopt brings the system's zone back. zone() reads the override at each call, so an
// open editor uses the new zone at once, while its picked date and time stay the same wall-clock
// values.
void BroadcastEditor::setZoneForTests(const std::optional<QTimeZone> &zone)
{
    zoneOverride() = zone;
}

QTimeZone BroadcastEditor::zone()
{
    return zoneOverride().value_or(QTimeZone::systemTimeZone());
}

// The initialisers run in the order the header declares the members. m_b has to copy the argument
// before m_original moves it away, and the later flags read m_original because the argument is
// spent by then.
BroadcastEditor::BroadcastEditor(AppModel &model, QString accountId, Broadcast broadcast, Step initialStep,
                                 QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_accountId(std::move(accountId))
    , m_b(broadcast)
    , m_original(std::move(broadcast))
    , m_step(initialStep)
    , m_sendLater(m_original.status == BroadcastStatus::Scheduled)
    , m_openedLater(m_sendLater)
{
    // A stored time is turned into wall-clock time in zone(): 01:00 UTC shows as 09:00 in a zone
    // eight hours ahead. A broadcast without a time gets a suggested one, which counts as the
    // opened value and so is no edit.
    const QDateTime initial = (m_original.scheduledAt ? *m_original.scheduledAt
                                                      : BroadcastText::nextMorning(QDateTime::currentDateTimeUtc(), zone()))
                                  .toTimeZone(zone());
    m_scheduleDay = m_openedDay = initial.date();
    // Seconds are dropped, 09:30:45 becoming 09:30, and the opened value is cut in the same way.
    // Were only one of them cut, hasEdits() would report a change nobody made.
    m_scheduleTime = m_openedTime = QTime(initial.time().hour(), initial.time().minute());
    if (AccountRuntime *rt = runtime()) {
        // New means that no record in the account's list has this id. The answer is taken once, at
        // opening, and handed to the model's check with each save or send. Without a runtime it
        // stays false.
        m_isNew = std::none_of(rt->broadcasts().cbegin(), rt->broadcasts().cend(),
                               [&](const Broadcast &b) { return b.id == m_original.id; });
    }
    setObjectName(QStringLiteral("broadcastEditor"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(980, 760);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: badge, name, the step indicator.
    QHBoxLayout *header = nullptr;
    QWidget *headerBox = BroadcastUi::row(header, 12);
    headerBox->setObjectName(QStringLiteral("editorHeader"));
    header->setContentsMargins(18, 12, 18, 12);
    header->addWidget(new IconBadge(QStringLiteral("megaphone.fill"), namedColor(NamedColor::Red), 28));
    m_name = new QLineEdit(m_b.name);
    m_name->setObjectName(QStringLiteral("broadcastNameField"));
    m_name->setPlaceholderText(tr("群發名稱（只有你看得到）"));
    m_name->setFont(KitFont::font(17, QFont::DemiBold));
    m_name->setFrame(false);
    m_name->setMaximumWidth(320);
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // textEdited comes only from the user's typing and not from setText(), so filling the field in
    // code does not count as an edit of the copy.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        edit([&](Broadcast &b) { b.name = text; });
    });
    header->addWidget(m_name, 1);
    header->addStretch(1);
    QHBoxLayout *steps = nullptr;
    header->addWidget(BroadcastUi::row(steps, 6));
    // The buttons are appended in enum order, so a button's index in m_stepButtons equals
    // int(step): Audience sits at index 1 and shows the number 2. refreshFrame() and stepButton()
    // both rely on this.
    for (Step s : {Step::Content, Step::Audience, Step::Quota, Step::Send}) {
        auto *button = new StepIndicator(int(s) + 1, title(s));
        button->setObjectName(QStringLiteral("step-%1").arg(int(s)));
        connect(button, &QAbstractButton::clicked, this, [this, s] { goTo(s); });
        steps->addWidget(button);
        m_stepButtons << button;
    }
    column->addWidget(headerBox);
    column->addWidget(new CardDivider(0, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("editorContent"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pagePalette = m_scroll->palette();
    pagePalette.setColor(QPalette::Window, Theme::page().resolve());
    m_scroll->setPalette(pagePalette);
    column->addWidget(m_scroll, 1);
    column->addWidget(new CardDivider(0, this));

    // Footer.
    QHBoxLayout *footer = nullptr;
    QWidget *footerBox = BroadcastUi::row(footer, 10);
    footerBox->setObjectName(QStringLiteral("editorFooter"));
    footer->setContentsMargins(18, 12, 18, 12);
    m_errorLabel = BroadcastUi::text(QString(), 12, QFont::Normal, namedColor(NamedColor::Orange));
    m_errorLabel->setObjectName(QStringLiteral("editorError"));
    // Failure texts are shown literally; with automatic detection, text that looks like markup
    // would be rendered as rich text.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setMaximumWidth(460);
    footer->addWidget(m_errorLabel, 1);
    footer->addStretch(0);
    m_cancel = new KitButton(tr("取消"), KitButton::Style::Bordered);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &KitButton::clicked, this, &BroadcastEditor::reject);
    m_draft = new KitButton(tr("儲存草稿"), KitButton::Style::Bordered);
    m_draft->setObjectName(QStringLiteral("saveDraft"));
    // The returned task is dropped. A QCoro task starts running when it is called and goes on
    // without its handle, so the save continues after the click has been handled.
    connect(m_draft, &KitButton::clicked, this, [this] { saveDraft(); });
    m_back = new KitButton(tr("上一步"), KitButton::Style::Bordered);
    m_back->setObjectName(QStringLiteral("back"));
    connect(m_back, &KitButton::clicked, this, &BroadcastEditor::back);
    m_next = new KitButton(tr("下一步"), KitButton::Style::Prominent);
    m_next->setObjectName(QStringLiteral("next"));
    m_next->setTint(Theme::line());
    connect(m_next, &KitButton::clicked, this, &BroadcastEditor::next);
    m_send = new KitButton(QString(), KitButton::Style::Prominent);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setTint(Theme::line());
    connect(m_send, &KitButton::clicked, this, &BroadcastEditor::askToSend);
    for (KitButton *b : {m_cancel, m_draft, m_back, m_next, m_send})
        footer->addWidget(b);
    column->addWidget(footerBox);

    // The account's published state enters the checks: quota, customers,
    // decks, settings and credentials.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects) {
        if (id == m_accountId)
            scheduleRefresh();
    });
    // Comes last because it ends in refreshNow(), which uses the step buttons, the error label,
    // the scroll area and the footer buttons made above.
    showStep();
}

BroadcastEditor::~BroadcastEditor() = default;

// Looked up by id at every call and never kept, since the account may go while the sheet is open.
// Callers have to handle null.
AccountRuntime *BroadcastEditor::runtime() const
{
    return m_model.runtime(m_accountId);
}

// The change is applied before the call returns, so a read right after it sees the new value; only
// the drawing waits for the next turn.
void BroadcastEditor::edit(const std::function<void(Broadcast &)> &change)
{
    change(m_b);
    scheduleRefresh();
}

void BroadcastEditor::scheduleRefresh()
{
    // Merges requests: of three edits in one turn the first posts a redraw and the other two
    // return here, so everything is drawn once with the final values.
    if (m_refreshPosted)
        return;
    m_refreshPosted = true;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<BroadcastEditor>(this)] {
            // Drawn meanwhile by a direct call: nothing left to do.
            if (self && self->m_refreshPosted)
                self->refreshNow();
        },
        Qt::QueuedConnection);
}

void BroadcastEditor::refreshNow()
{
    // Cleared before drawing, so a change made while the views refresh can post another redraw.
    // Cleared afterwards, that request would be lost.
    m_refreshPosted = false;
    refreshFrame();
    if (m_stepView)
        m_stepView->refresh();
}

// Builds a fresh view for m_step without asking any gate; goTo() has done so already, and the
// snapshot entry skips it on purpose. What a view keeps in its own widgets is lost with it, so
// lasting state belongs in the editor.
void BroadcastEditor::showStep()
{
    // The old view goes later: the click that changed the step may come from it.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    BroadcastStep *view = nullptr;
    switch (m_step) {
    case Step::Content:
        view = new BroadcastContentStep(*this);
        break;
    case Step::Audience:
        view = new BroadcastAudienceStep(*this);
        break;
    case Step::Quota:
        view = new BroadcastQuotaStep(*this);
        break;
    case Step::Send:
        view = new BroadcastSendStep(*this);
        break;
    }
    view->setObjectName(QStringLiteral("stepView-%1").arg(int(m_step)));
    view->setAutoFillBackground(true);
    QPalette pagePalette = view->palette();
    pagePalette.setColor(QPalette::Window, Theme::page().resolve());
    view->setPalette(pagePalette);
    // Set before refreshNow(), so that the new view, and not the old one still waiting for
    // deletion, is filled before it is first shown.
    m_stepView = view;
    m_scroll->setWidget(view);
    refreshNow();
}

// Brings everything outside the step view in line with the current state. send() and saveDraft()
// call it alone when they begin, to lock the buttons without redrawing the step.
void BroadcastEditor::refreshFrame()
{
    for (int i = 0; i < m_stepButtons.size(); ++i)
        static_cast<StepIndicator *>(m_stepButtons.at(i))->setCurrent(i == int(m_step));
    m_errorLabel->setText(m_error ? QStringLiteral("⚠ ") + *m_error : QString());
    m_errorLabel->setVisible(m_error.has_value());
    m_back->setVisible(m_step != Step::Content);
    const bool onSend = m_step == Step::Send;
    m_next->setVisible(!onSend);
    m_send->setVisible(onSend);
    // The last step has no follower, so the next value is formed only when the current step is an
    // earlier one; at Send it would be 4, outside the enum.
    if (!onSend)
        m_next->setEnabled(canAdvance(Step(int(m_step) + 1)));
    if (onSend) {
        // While a send or save runs, the label says so and canSend() is not asked at all.
        m_send->setText(m_busy ? tr("處理中…") : BroadcastText::sendButtonText(m_b, check(), m_sendLater));
        m_send->setEnabled(!m_busy && canSend());
    }
    m_draft->setEnabled(!m_busy);
}

// Going back needs no gate. A jump forward asks only the target's gate, which is enough because
// each gate includes the ones before it: Content straight to Send passes the content, issue and
// audience tests too.
void BroadcastEditor::goTo(Step s)
{
    if (s == m_step)
        return;
    if (int(s) > int(m_step) && !canAdvance(s))
        return;
    m_step = s;
    showStep();
}

void BroadcastEditor::next()
{
    // The gate is asked before the error is cleared, so a press that leads nowhere leaves the
    // failure text standing.
    if (m_step == Step::Send || !canAdvance(Step(int(m_step) + 1)))
        return;
    m_error.reset();
    goTo(Step(int(m_step) + 1));
}

void BroadcastEditor::back()
{
    if (m_step != Step::Content)
        goTo(Step(int(m_step) - 1));
}

// ---- derived values ------------------------------------------------------------------

BroadcastCheck BroadcastEditor::check() const
{
    AccountRuntime *rt = runtime();
    return rt ? m_model.checkBroadcast(m_b, rt) : BroadcastCheck();
}

QStringList BroadcastEditor::issues() const
{
    AccountRuntime *rt = runtime();
    // A missing account is returned as an issue of its own, so canAdvance() and canSend(), which
    // look for an empty list, are blocked by it without a separate case.
    return rt ? m_model.broadcastIssues(m_b, rt) : QStringList{AppModel::editedAccountGoneText};
}

// Returns a copy. Empty covers both a missing account and a deck id that the account's list does
// not hold.
std::optional<ContentDeck> BroadcastEditor::deck() const
{
    AccountRuntime *rt = runtime();
    if (!rt)
        return std::nullopt;
    for (const ContentDeck &d : rt->contentDecks()) {
        if (d.id == m_b.content.deckId)
            return d;
    }
    return std::nullopt;
}

// Worked out from the customers as they are now, so two calls may differ if the account's state
// changed between them. Without an account the list is empty.
QList<CustomerSummary> BroadcastEditor::audience() const
{
    AccountRuntime *rt = runtime();
    return rt ? BroadcastPlanner::audience(rt->customers(), m_b.filter, m_model.broadcastNow()) : QList<CustomerSummary>();
}

QStringList BroadcastEditor::tagChoices() const
{
    AccountRuntime *rt = runtime();
    return rt ? BroadcastText::tagChoices(rt->customers()) : QStringList();
}

// The tests build up from step to step. With content written, no issues and a list filter that
// matches nobody, Audience may be entered but Quota and Send may not. Only the List target is
// tested for an empty audience, as the other targets do not use this list.
bool BroadcastEditor::canAdvance(Step s) const
{
    if (s == Step::Content)
        return true;
    if (m_b.content.isEmpty())
        return false;
    if (s == Step::Audience)
        return true;
    if (!issues().isEmpty())
        return false;
    if (m_b.target == BroadcastTarget::List && audience().isEmpty())
        return false;
    if (s == Step::Quota)
        return true;
    return canSend();
}

bool BroadcastEditor::canSend() const
{
    if (!issues().isEmpty())
        return false;
    AccountRuntime *rt = runtime();
    if (!rt || !rt->hasSecret() || !rt->hasToken())
        return false;
    // Without a budget no target can be measured against the quota, so sending stays closed until
    // the account has one.
    const BroadcastCheck c = check();
    if (!c.budget)
        return false;
    switch (m_b.target) {
    case BroadcastTarget::AllFriends:
        // The targets differ in what they demand. AllFriends needs enough quota for the whole
        // send, while List passes once the split leaves at least one recipient to send to, even if
        // others are left out.
        return c.enough;
    case BroadcastTarget::List:
        return c.split && !c.split->send.isEmpty();
    case BroadcastTarget::Attributes:
        // The engine's one capacity rule: overage counts only where the plan allows it.
        return !QuotaBudget::capacity(c.budget, m_b.allowOverage).has_value()
               || *QuotaBudget::capacity(c.budget, m_b.allowOverage) >= 1;
    }
    return false;
}

QString BroadcastEditor::confirmMessage() const
{
    // A picked time that has no valid instant still needs something to show in the question, so
    // the plain date and time stand in. The message decides nothing: send() resolves the time
    // again and refuses an invalid one.
    const QDateTime picked = scheduleInstant().at.value_or(QDateTime(m_scheduleDay, m_scheduleTime, zone()));
    return BroadcastText::confirmMessage(m_b, check(), m_sendLater, picked, QDateTime::currentDateTimeUtc(), zone());
}

// Kept beside the copy and not in m_b: the record's own status stays as opened, which is why
// hasEdits() compares this choice separately.
void BroadcastEditor::setSendLater(bool later)
{
    m_sendLater = later;
    scheduleRefresh();
}

void BroadcastEditor::setSchedule(QDate day, QTime time)
{
    m_scheduleDay = day;
    m_scheduleTime = time;
    scheduleRefresh();
}

// The current time is one of the inputs, so send() and planDraft() ask at the moment they act and
// do not reuse an earlier answer.
BroadcastEditor::ScheduleChoice BroadcastEditor::scheduleInstant() const
{
    const BroadcastText::ScheduleTime at =
        BroadcastText::scheduleInstant(m_scheduleDay, m_scheduleTime, zone(), QDateTime::currentDateTimeUtc());
    return {at.at, at.error};
}

// ---- sending and saving ---------------------------------------------------------------

void BroadcastEditor::askToSend()
{
    // Asks the gate again instead of relying on the button being enabled, since the state may have
    // changed after the last redraw.
    if (m_busy || !canSend())
        return;
    ConfirmDialog::ask(this,
                       {m_sendLater ? tr("排程這筆群發？") : tr("現在發送？"), confirmMessage(),
                        m_sendLater ? tr("排程") : tr("發送"), false},
                       [self = QPointer<BroadcastEditor>(this)] {
                           if (self)
                               self->send();
                       });
}

// Checks first that the stored record is still the one opened, then schedules or starts the copy.
// The first failure ends the work and is shown; nothing is scheduled or started after a failed
// check.
QCoro::Task<> BroadcastEditor::send()
{
    if (m_busy)
        co_return;
    QPointer<BroadcastEditor> self(this);
    m_busy = true;
    m_error.reset();
    refreshFrame();
    // Named, not a temporary of the co_await: g++ 12 may destroy such a temporary twice.
    QCoro::Task<std::optional<QString>> checking = m_model.checkEditedBroadcast(m_accountId, m_original, m_isNew);
    std::optional<QString> failure = co_await checking;
    if (!self)
        co_return;
    // Fetched after the wait, because a pointer taken before it could belong to an account removed
    // in the meantime.
    AccountRuntime *rt = runtime();
    if (!failure && !rt)
        failure = AppModel::editedAccountGoneText;
    if (!failure && m_sendLater) {
        const ScheduleChoice at = scheduleInstant();
        if (!at.at) {
            // Assigning the text makes failure hold a value, so a refused time keeps the sheet
            // open just like a refused write.
            failure = at.error;
        } else {
            QCoro::Task<std::optional<QString>> scheduling = m_model.scheduleBroadcast(m_b, *at.at, rt);
            failure = co_await scheduling;
            if (!self)
                co_return;
        }
    } else if (!failure) {
        QCoro::Task<std::optional<QString>> starting = m_model.startBroadcast(m_b, false, rt);
        failure = co_await starting;
        if (!self)
            co_return;
    }
    m_busy = false;
    m_error = failure;
    if (!failure) {
        // The copy may still differ from m_original at this point, so the flag keeps a later
        // reject() from asking about edits that have been dealt with.
        m_discarding = true;
        accept();
        co_return;
    }
    refreshNow();
}

// Decides without writing. A scheduled record still set to go later yields an instant; one
// switched to immediate sending becomes a draft without a time; a record in any other status is
// saved as a draft.
BroadcastEditor::DraftPlan BroadcastEditor::planDraft() const
{
    DraftPlan plan;
    plan.record = m_b;
    if (m_b.status == BroadcastStatus::Scheduled) {
        if (m_sendLater) {
            // The time on screen is the one kept: through the scheduling
            // operation, which checks it like a new schedule.
            const ScheduleChoice at = scheduleInstant();
            if (!at.at)
                plan.failure = at.error;
            // The record is left unstamped on this path, because saveDraft() hands the copy and
            // this instant to the scheduling and does not read plan.record. With a failure the
            // instant is empty.
            plan.scheduleAt = at.at;
            return plan;
        }
        // "立即發送" chosen on a scheduled one: it is not to go at the old time.
        plan.record.status = BroadcastStatus::Draft;
        plan.record.scheduledAt.reset();
        plan.record.missedSchedule = false;
    } else {
        plan.record.status = BroadcastStatus::Draft;
    }
    plan.record.updatedAt = m_model.broadcastNow();
    return plan;
}

// The plan's own failure comes first; in that case nothing was written and the second argument is
// empty. Success also clears an error left by an earlier try.
std::optional<QString> BroadcastEditor::finishDraft(const DraftPlan &plan, const std::optional<QString> &written)
{
    std::optional<QString> failure = plan.failure ? plan.failure : written;
    m_error = failure;
    if (!failure) {
        m_discarding = true;
        accept();
    } else {
        refreshNow();
    }
    return failure;
}

QCoro::Task<> BroadcastEditor::saveDraft()
{
    if (m_busy)
        co_return;
    QPointer<BroadcastEditor> self(this);
    const DraftPlan plan = planDraft();
    std::optional<QString> written;
    // A plan that failed goes straight to finishDraft(): nothing is written and the buttons are
    // never locked.
    if (!plan.failure) {
        m_busy = true;
        refreshFrame();
        if (plan.scheduleAt) {
            // The time on screen goes through the scheduling, which stores it
            // only while the record is still the one opened.
            QCoro::Task<std::optional<QString>> checking = m_model.checkEditedBroadcast(m_accountId, m_original, m_isNew);
            written = co_await checking;
            if (!self)
                co_return;
            AccountRuntime *rt = runtime();
            if (!written && !rt)
                written = AppModel::editedAccountGoneText;
            if (!written) {
                QCoro::Task<std::optional<QString>> scheduling = m_model.scheduleBroadcast(m_b, *plan.scheduleAt, rt);
                written = co_await scheduling;
                if (!self)
                    co_return;
            }
        } else {
            // A new draft is not stored yet; an existing one must still be as
            // opened. Checked and stored in one write, then read into the list.
            QCoro::Task<std::optional<QString>> saving =
                m_model.saveBroadcastDraft(m_accountId, plan.record, m_original, m_isNew);
            written = co_await saving;
            if (!self)
                co_return;
        }
        // Cleared before finishDraft(), whose redraw after a failure would otherwise leave the
        // draft button disabled.
        m_busy = false;
    }
    finishDraft(plan, written);
}

// Compares values, so a letter typed and deleted again is no edit. The picked time counts only
// while sending later is chosen: on a draft opened for immediate sending, moving the time and
// switching back to immediate leaves nothing to save.
bool BroadcastEditor::hasEdits() const
{
    if (m_b != m_original)
        return true;
    if (m_sendLater != m_openedLater)
        return true;
    return m_sendLater && (m_scheduleDay != m_openedDay || m_scheduleTime != m_openedTime);
}

bool BroadcastEditor::saveEdits()
{
    // Asked by the window before a quit or a switch. The save is the draft
    // button's: it waits for the database off the GUI thread, behind the
    // writes asked before it, and the sheet closes once it is stored (or stays
    // and says why). Meanwhile whatever asked stays where it is.
    saveDraft();
    return false;
}

// Calls the base class directly and so passes by both tests in reject(), the busy one and the
// question. The caller must already have settled that the edits may go.
void BroadcastEditor::discardEdits()
{
    m_discarding = true;
    QDialog::reject();
}

void BroadcastEditor::reject()
{
    // A close is ignored while a write runs, so that the sheet is still there to show a failure.
    // Escape and the cancel button both arrive here.
    if (m_busy)
        return;
    if (!m_discarding && hasEdits()) {
        // Save, discard or stay; the answer closes the sheet or keeps it.
        UnsavedChanges::resolveSheets(parentWidget());
        return;
    }
    QDialog::reject();
}

QCoro::Task<> BroadcastEditor::sendTest()
{
    if (m_testing)
        co_return;
    // sendBroadcastTest() takes no account, so the test goes out only while the model's current
    // account is the one this editor was opened for.
    if (!m_model.currentOrNull() || m_model.current().accountId() != m_accountId)
        co_return;
    QPointer<BroadcastEditor> self(this);
    m_testing = true;
    // The old result goes before the wait, or it could be read as the answer to the new test.
    m_testResult.reset();
    scheduleRefresh();
    const std::optional<QString> result = co_await m_model.sendBroadcastTest(m_b);
    if (!self)
        co_return;
    m_testing = false;
    // An empty result means success and is replaced by the confirmation text; a failure shows its
    // own text.
    m_testResult = result.value_or(tr("已送出，請看手機。"));
    scheduleRefresh();
}

// The tag is taken by value because the coroutine may outlive the caller's string. Surrounding
// blanks are cut, " vip " becoming "vip", and a blank tag writes nothing. The ids are collected
// before the wait, so those tagged are the audience at the time of the request.
QCoro::Task<> BroadcastEditor::tagAudience(QString tag)
{
    const QString trimmed = tag.trimmed();
    if (!runtime() || trimmed.isEmpty())
        co_return;
    QStringList userIds;
    for (const CustomerSummary &c : audience())
        userIds << c.userId;
    // Into the account the editor was opened for, whichever is shown when it is written.
    QCoro::Task<> tagging = m_model.tagCustomers(m_accountId, trimmed, userIds);
    co_await tagging;
}

void BroadcastEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve());
}

} // namespace OstrelApp
