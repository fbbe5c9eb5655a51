/*
 * Shows one customer's conversation in one account as a header, banners, a message list and a
 * composer, all built once in the constructor and updated in place afterwards. Model signals lead
 * to refresh(), which redoes header, banners and composer; a one-second timer redoes the composer
 * alone, because a reply window runs out by the clock and not by a signal. Button, Return and
 * Ctrl+Return all end in send(), which checks its own conditions and then waits for the answer
 * asynchronously. While m_sending is set no second message can start, and a retry key stays with
 * an unchanged text until it is delivered or the field is emptied.
 */
#include "app/pages/Chat/ChatThread.h"

#include "app/model/AccountPalette.h"
#include "app/model/AppModel.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/pages/Chat/CustomerNoteButton.h"
#include "app/pages/Chat/ReplyModeBar.h"
#include "app/pages/Chat/ThreadMessageList.h"
#include "app/ui/ViewClock.h"
#include "app/ui/Avatar.h"
#include "app/ui/CopyButton.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/IconProvider.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/util/Text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

namespace {

// A strip on a surface colour, with an optional hairline along its bottom edge.
class Surface : public QWidget
{
public:
    // An invalid `bottomLine` means no hairline. Both colours are kept as DynamicColor and
    // resolved at each paint, not here.
    Surface(DynamicColor fill, DynamicColor bottomLine, QWidget *parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_line(std::move(bottomLine))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_fill.resolve());
        if (m_line.isValid())
            painter.fillRect(QRect(0, height() - 1, width(), 1), m_line.resolve());
    }

private:
    DynamicColor m_fill;
    DynamicColor m_line;
};

// A separator is a Surface squeezed to one pixel: its fill is the line, so it needs no hairline of
// its own.
QWidget *rule(QWidget *parent)
{
    auto *line = new Surface(Theme::separator(), DynamicColor(), parent);
    line->setFixedHeight(1);
    return line;
}

// The round send button: an arrow (an ellipsis while sending) on grey, green or orange.
class SendButton : public KitButton
{
public:
    explicit SendButton(QWidget *parent)
        : KitButton(QString(), KitButton::Style::Plain, parent)
    {
        setFixedSize(34, 34);
        setCursor(Qt::PointingHandCursor);
    }
    // Only stores the look and asks for a repaint; the colour is resolved in paintEvent().
    void setLook(const QString &symbol, const QBrush &fillFor34, const DynamicColor &fill)
    {
        m_symbol = symbol;
        m_fill = fill;
        Q_UNUSED(fillFor34)
        update();
    }
    QSize sizeHint() const override { return QSize(34, 34); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.setPen(Qt::NoPen);
        const QColor fill = m_fill.resolve();
        // A translucent fill, such as the grey at 0.35 for a disabled button, is painted flat; an
        // opaque one gets the kit's gradient.
        painter.setBrush(fill.alphaF() < 1 ? QBrush(fill) : KitPaint::gradient(fill, box));
        painter.drawEllipse(box);
        // Ten pixels off each side of the 34-pixel button leave a 14-pixel square for the symbol.
        IconProvider::shared().paint(painter, box.adjusted(10, 10, -10, -10), m_symbol, Qt::white);
    }

private:
    QString m_symbol = QStringLiteral("arrow.up");
    DynamicColor m_fill;
};

// The composer's text field on its rounded field surface.
class ComposerFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Q_UNUSED(painter) // the editor draws the kit's field surface itself
    }
};

} // namespace

// The account is the one current at this moment and stays so for the thread's life; later calls
// pass m_accountId instead of asking for the current account again. The id is read from m_runtime,
// so m_runtime has to be declared before m_accountId in the class, because members are initialised
// in declaration order.
ChatThread::ChatThread(AppModel &model, const QString &userId, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_userId(userId)
    , m_runtime(model.currentOrNull())
    , m_accountId(m_runtime ? m_runtime->accountId() : QString())
{
    setObjectName(QStringLiteral("chatThread"));
    // Precondition: an account is current. The reference below and buildHeader() use the runtime
    // without testing it.
    Q_ASSERT(m_runtime);
    AccountRuntime &rt = *m_runtime;
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(buildHeader());
    m_layout->addWidget(rule(this));
    m_banners = new QVBoxLayout;
    m_banners->setSpacing(0);
    m_layout->addLayout(m_banners);
    // Needs m_banners, which it fills, and has to run before the first refresh(), which writes
    // into the titles made here.
    buildBanners();
    m_list = new ThreadMessageList(model, rt, userId, this);
    m_layout->addWidget(m_list, 1);
    m_layout->addWidget(rule(this));

    // ---- composer ----
    auto *composer = new Surface(Theme::card(), DynamicColor(), this);
    composer->setObjectName(QStringLiteral("composer"));
    auto *column = new QVBoxLayout(composer);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    auto *frame = new ComposerFrame(composer);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    const QFont fieldFont = KitFont::font(13.5);
    // Heights follow the font: with a line spacing of 17 the field starts at 17 + 18 = 35 pixels
    // and stops growing at 6 * 17 + 18 = 120.
    const int line = QFontMetrics(fieldFont).lineSpacing();
    // One to six lines, scrolling beyond.
    m_field = new GrowingTextEdit(line + 2 * 9, line * 6 + 2 * 9, false, frame);
    m_field->setObjectName(QStringLiteral("composerField"));
    m_field->setFont(fieldFont);
    m_field->setPlaceholderText(tr("以店家身分回覆…"));
    // The filter sees key presses before the editor does, so eventFilter() can turn Return into a
    // send instead of a line break.
    m_field->installEventFilter(this);
    frameLayout->addWidget(m_field);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // An emptied field is a message discarded: the next one gets a key of its own.
        if (m_field->document()->isEmpty()) {
            m_retryKey = QUuid();
            m_retryText.clear();
        }
        refreshComposer(ViewClock::nowUtc());
    });
    first->addWidget(frame, 1, Qt::AlignBottom);
    m_send = new SendButton(composer);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setAccessibleName(tr("送出"));
    connect(m_send, &KitButton::clicked, this, &ChatThread::send);
    first->addWidget(m_send, 0, Qt::AlignBottom);
    column->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setContentsMargins(4, 0, 4, 0);
    second->setSpacing(10);
    m_pause = new QCheckBox(composer);
    m_pause->setObjectName(QStringLiteral("pauseOnSend"));
    m_pause->setFont(KitFont::font(11.5));
    // Each new thread starts with the pause on; the choice is read when a message is sent and is
    // not stored here.
    m_pause->setChecked(true);
    second->addWidget(m_pause);
    second->addStretch(1);
    m_errorRow = new QWidget(composer);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(5);
    errorLayout->addWidget(
        new IconView(QStringLiteral("exclamationmark.triangle.fill"), 11, namedColor(NamedColor::Red), m_errorRow), 0,
        Qt::AlignTop);
    m_error = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::Red), m_errorRow);
    m_error->setObjectName(QStringLiteral("sendError"));
    m_error->setWordWrap(true);
    // Room for two lines and two spare pixels, so a long failure text cannot push the composer up
    // without limit.
    m_error->setMaximumHeight(QFontMetrics(m_error->font()).lineSpacing() * 2 + 2);
    errorLayout->addWidget(m_error, 1);
    m_errorIcon = nullptr;
    second->addWidget(m_errorRow, 2);
    m_bar = new ReplyModeBar(rt, userId, composer);
    second->addWidget(m_bar, 0);
    column->addLayout(second);
    m_layout->addWidget(composer);

    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Window context makes the shortcut work while the focus is outside the field, for example in
    // the message list. The enabled state of the button then stands for all conditions of sending,
    // the quota included.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (m_send->isEnabled())
            send();
    });

    // This account's changes only, and only those the thread shows.
    connect(&model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        // Signals arrive for every account; without this test a change in another account would
        // redraw this thread for nothing.
        if (accountId != m_accountId)
            return;
        constexpr AccountRuntime::Aspects shown =
            AccountRuntime::Aspects(AccountRuntime::Aspect::Conversations) | AccountRuntime::Aspect::Customers
            | AccountRuntime::Aspect::Dialogues | AccountRuntime::Aspect::Quotes | AccountRuntime::Aspect::Quota
            | AccountRuntime::Aspect::SendError | AccountRuntime::Aspect::Settings | AccountRuntime::Aspect::Account
            | AccountRuntime::Aspect::Credentials;
        if (aspects & shown)
            refresh();
    });
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        // The account pill depends on how many accounts there are, so a change to the list matters
        // here even if this account stayed the same.
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });

    // The composer's clock: one tick a second.
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, [this] { tick(ViewClock::nowUtc()); });
    m_clock->start();
    // Comes last because it touches the widgets made above. It fills in the texts that were built
    // empty and sets which pills and banners show.
    refresh();
}

ChatThread::~ChatThread()
{
    *m_alive = false;
}

AccountRuntime *ChatThread::runtime() const
{
    return m_runtime.data();
}

// Builds the header once with empty or provisional texts; refreshHeader() puts in the real ones.
// The customer's id is the exception: it never changes during the thread's life, so its label and
// copy button get it here for good.
QWidget *ChatThread::buildHeader()
{
    auto *header = new Surface(Theme::card(), DynamicColor(), this);
    header->setObjectName(QStringLiteral("threadHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(12);
    const QString name = m_runtime->customerName(m_userId);
    m_avatar = new Avatar(name, 38, header);
    row->addWidget(m_avatar);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    m_name = new ElidedLabel(name, 14, QFont::DemiBold, namedColor(NamedColor::PrimaryText), header);
    m_name->setObjectName(QStringLiteral("threadName"));
    m_name->setElideMode(Qt::ElideRight);
    nameLine->addWidget(m_name, 1);
    m_accountPill = new StatusPill(QString(), namedColor(NamedColor::Blue), false, header);
    m_accountPill->setObjectName(QStringLiteral("threadAccount"));
    nameLine->addWidget(m_accountPill);
    nameLine->addStretch(1);
    column->addLayout(nameLine);
    auto *idLine = new QHBoxLayout;
    idLine->setSpacing(4);
    auto *id = new ElidedLabel(m_userId, 10.5, QFont::Normal, namedColor(NamedColor::TertiaryText), header);
    id->setFont(KitFont::monospaced(10.5));
    id->setObjectName(QStringLiteral("threadUserId"));
    idLine->addWidget(id, 1);
    auto *copy = new CopyButton(m_userId, header);
    idLine->addWidget(copy);
    idLine->addStretch(1);
    column->addLayout(idLine);
    row->addLayout(column, 1);
    m_note = new CustomerNoteButton(m_model, m_accountId, m_userId, header);
    row->addWidget(m_note);
    row->addStretch(0);
    m_bookingPill = new StatusPill(tr("預約收單中"), namedColor(NamedColor::Mint), true, header);
    m_bookingPill->setObjectName(QStringLiteral("bookingPill"));
    row->addWidget(m_bookingPill);
    m_quotePill = new StatusPill(tr("詢價收單中"), namedColor(NamedColor::Brown), true, header);
    m_quotePill->setObjectName(QStringLiteral("quotePill"));
    row->addWidget(m_quotePill);
    m_modePill = new StatusPill(QString(), Theme::line(), true, header);
    m_modePill->setObjectName(QStringLiteral("modePill"));
    row->addWidget(m_modePill);
    // The pills keep their whole text; the name gives way.
    for (StatusPill *pill : {m_bookingPill, m_quotePill, m_modePill})
        pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_modeButton = new KitButton(QString(), KitButton::Style::Bordered, header);
    m_modeButton->setObjectName(QStringLiteral("modeButton"));
    // The direction is worked out at the click, not when the button is made: no human period
    // running means take over (true), a running one means hand back (false).
    connect(m_modeButton, &KitButton::clicked, this, [this] {
        switchMode(!humanUntil());
    });
    row->addWidget(m_modeButton);
    return header;
}

// Gives the end of this customer's human period, or nothing if there is none. The end is not
// compared with the clock, so a period counts for as long as the runtime lists it.
std::optional<QDateTime> ChatThread::humanUntil() const
{
    if (!m_runtime)
        return std::nullopt;
    for (const auto &[user, until] : m_runtime->humanModes()) {
        if (user == m_userId)
            return until;
    }
    return std::nullopt;
}

bool ChatThread::replyWindowOpen(const QDateTime &now) const
{
    if (!m_runtime)
        return false;
    const auto window = m_runtime->replyWindows().constFind(m_userId);
    // A customer without an entry has no open window. The comparison is strict, so a window that
    // ends exactly at `now` is already closed.
    return window != m_runtime->replyWindows().cend() && *window > now;
}

// True only when a message would have to go out as a push and no push is left. An open reply
// window wins over any quota, and an unknown quota or one without a limit blocks nothing.
bool ChatThread::pushBlocked(const QDateTime &now) const
{
    if (replyWindowOpen(now) || !m_runtime)
        return false;
    const std::optional<Ostrel::LineQuota> &quota = m_runtime->quota();
    if (!quota || !quota->limit)
        return false;
    // With a limit of 200, 199 used leaves 1 and sending is allowed; 200 used leaves 0 and blocks
    // it.
    return *quota->limit - quota->used < 1;
}

// Leaves out the quota on purpose of its callers: refreshComposer() adds pushBlocked() itself with
// the time it was given. Text made only of whitespace counts as empty.
bool ChatThread::canSend() const
{
    return !m_sending && m_model.hasCredentials() && !Ostrel::Text::trimmedWhitespace(m_field->toPlainText()).isEmpty();
}

// The null test here covers refreshHeader() and refreshBanners(), which use the runtime untested;
// call them through this method.
void ChatThread::refresh()
{
    if (!m_runtime)
        return;
    refreshHeader();
    refreshBanners();
    refreshComposer(ViewClock::nowUtc());
}

void ChatThread::refreshHeader()
{
    AccountRuntime &rt = *m_runtime;
    const QString name = rt.customerName(m_userId);
    m_avatar->setName(name);
    m_name->setText(name);
    // With a single account its name would tell nothing, so the pill appears from two accounts on.
    m_accountPill->setVisible(m_model.runtimes().size() > 1);
    m_accountPill->setText(rt.account().name);
    m_accountPill->setColor(AccountPalette::color(rt.account().colorIndex));
    m_note->refresh();
    m_bookingPill->setVisible(rt.activeBookingUsers().contains(m_userId));
    m_quotePill->setVisible(rt.activeQuoteUsers().contains(m_userId));
    // Pill and button say opposite things: the pill names the present state, the button what a
    // press will do about it.
    if (const auto until = humanUntil()) {
        m_modePill->setText(tr("AI 暫停至 ") + ChatDates::shortTime(*until));
        m_modePill->setColor(namedColor(NamedColor::Orange));
        m_modeButton->setText(tr("交還 AI"));
    } else {
        m_modePill->setText(tr("AI 自動回覆中"));
        m_modePill->setColor(Theme::line());
        m_modeButton->setText(tr("由我接手"));
    }
    // The two button texts differ in width, so the layout is told to ask for the size again.
    m_modeButton->updateGeometry();
}

void ChatThread::buildBanners()
{
    // Made once; a change shows, hides or rewrites them, so their buttons stay
    // under the pointer while their request does.
    auto banner = [this](const DynamicColor &tint, const QString &icon, TextLabel *&title, QWidget *second,
                         const QList<QWidget *> &buttons) {
        // One colour gives the whole strip its look: a 10 % wash as the fill and 25 % for the
        // hairline.
        auto *strip = new Surface(tint.withOpacity(0.10), tint.withOpacity(0.25), this);
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins(18, 10, 18, 10);
        row->setSpacing(10);
        row->addWidget(new IconView(icon, 14, tint, strip));
        auto *column = new QVBoxLayout;
        column->setSpacing(1);
        // `title` is a reference to the member pointer, so this assignment is what sets
        // m_handoffTitle or m_quoteTitle for refreshBanners().
        title = new TextLabel(QString(), 12.5, QFont::DemiBold, namedColor(NamedColor::PrimaryText), strip);
        title->setObjectName(QStringLiteral("bannerTitle"));
        title->setWordWrap(true);
        column->addWidget(title);
        // The second text and the buttons are made without a parent; the strip adopts them here
        // and from then on deletes them with itself.
        second->setParent(strip);
        column->addWidget(second);
        row->addLayout(column, 1);
        for (QWidget *button : buttons) {
            button->setParent(strip);
            row->addWidget(button);
        }
        // Hidden until refreshBanners() finds a request or quote to show.
        strip->hide();
        m_banners->addWidget(strip);
        return strip;
    };
    auto *handoffText = new TextLabel(tr("回覆完顧客後按「標記已處理」，這筆就會從待處理清單移除。"), 11, QFont::Normal,
                                      namedColor(NamedColor::SecondaryText));
    handoffText->setWordWrap(true);
    auto *resolve = new KitButton(tr("標記已處理"), KitButton::Style::Prominent);
    resolve->setObjectName(QStringLiteral("bannerResolve"));
    resolve->setTint(namedColor(NamedColor::Orange));
    connect(resolve, &KitButton::clicked, this, [this] { m_model.resolveHandoff(m_userId, m_accountId); });
    m_handoffBanner = banner(namedColor(NamedColor::Orange), QStringLiteral("person.fill.questionmark"), m_handoffTitle,
                             handoffText, {resolve});
    m_handoffBanner->setObjectName(QStringLiteral("handoffBanner"));

    m_quoteSummary = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_quoteSummary->setWordWrap(true);
    m_quoteSummary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The summary is held to two lines; refreshBanners() puts the full content in the tooltip.
    m_quoteSummary->setMaximumHeight(QFontMetrics(m_quoteSummary->font()).lineSpacing() * 2 + 2);
    auto *open = new KitButton(tr("看詢價單"), KitButton::Style::Bordered);
    open->setObjectName(QStringLiteral("bannerOpenQuote"));
    connect(open, &KitButton::clicked, this, [this] { m_model.setSelectedPage(Page::Quotes); });
    auto *quoted = new KitButton(tr("標記已報價"), KitButton::Style::Prominent);
    quoted->setObjectName(QStringLiteral("bannerQuoted"));
    quoted->setTint(namedColor(NamedColor::Brown));
    connect(quoted, &KitButton::clicked, this, [this] {
        // Uses the quote of the last refreshBanners(), the one the banner was showing when
        // pressed, and does nothing if there is none.
        if (m_quote)
            m_model.updateQuote(*m_quote, Ostrel::QuoteRequest::Status::Quoted, m_accountId);
    });
    m_quoteBanner = banner(namedColor(NamedColor::Brown), QStringLiteral("list.clipboard.fill"), m_quoteTitle,
                           m_quoteSummary, {open, quoted});
    m_quoteBanner->setObjectName(QStringLiteral("quoteBanner"));
}

// Texts are rewritten only while there is something to show. When a request or quote goes away the
// old text stays in the label, but its strip is hidden, so it is never seen.
void ChatThread::refreshBanners()
{
    AccountRuntime &rt = *m_runtime;
    const std::optional<Ostrel::HandoffRequest> request = rt.openHandoff(m_userId);
    if (request) {
        QString first = tr("這位顧客在 ") + ChatDates::monthDayTime(request->createdAt) + tr(" 要求轉人工（")
                        + request->reasonLabel() + QStringLiteral("）");
        // The number of calls is worth saying only from the second on: a count of 3 adds "，共呼叫 3
        // 次", a count of 1 adds nothing.
        if (request->count >= 2)
            first += tr("，共呼叫 %1 次").arg(request->count);
        m_handoffTitle->setText(first);
    }
    m_handoffBanner->setVisible(request.has_value());
    // Kept in a member and not a local, because the "標記已報價" button needs the same quote later.
    m_quote = rt.pendingQuote(m_userId);
    if (m_quote) {
        // A quote that has no id yet is shown as #0.
        m_quoteTitle->setText(tr("這位顧客有一張待報價的詢價單 #") + QString::number(m_quote->id.value_or(0))
                              + QStringLiteral("（") + ChatDates::monthDayTime(m_quote->updatedAt) + tr(" 送出）"));
        m_quoteSummary->setText(m_quote->summary());
        m_quoteSummary->setToolTip(m_quote->content());
    }
    m_quoteBanner->setVisible(m_quote.has_value());
}

void ChatThread::tick(const QDateTime &now)
{
    refreshComposer(now);
}

// Derives everything in the composer from the state at `now`, so it can be called at any time and
// as often as wanted. It runs on each text change, each tick, each refresh() and on both sides of
// a send.
void ChatThread::refreshComposer(const QDateTime &now)
{
    if (!m_runtime)
        return;
    AccountRuntime &rt = *m_runtime;
    const bool window = replyWindowOpen(now);
    const bool blocked = pushBlocked(now);
    // Example with text in the field and no reply window: at 200 of 200 used the button is grey
    // and disabled, at 199 it is orange. Once a window opens it turns green whatever the quota.
    const bool enabled = canSend() && !blocked;
    m_send->setEnabled(enabled);
    // The cast holds because the constructor puts nothing but a SendButton into m_send.
    auto *sendButton = static_cast<SendButton *>(m_send);
    const DynamicColor fill = !enabled ? namedColor(NamedColor::Gray).withOpacity(0.35)
                              : window ? Theme::line()
                                       : namedColor(NamedColor::Orange);
    sendButton->setLook(m_sending ? QStringLiteral("ellipsis") : QStringLiteral("arrow.up"), QBrush(), fill);
    m_send->setToolTip(window ? tr("用 Reply 免費送出（Ctrl+Enter）")
                              : tr("用 Push 送出，會用掉 1 則訊息額度（Ctrl+Enter）"));
    m_pause->setText(tr("送出後 AI 暫停回覆此顧客 %1 分鐘").arg(rt.settings().rules.humanModeMinutes));
    // A failed mode switch hides a send error until a later switch succeeds, since switchMode()
    // overwrites m_modeError with each outcome.
    const std::optional<QString> error = m_modeError ? m_modeError : rt.sendError();
    m_errorRow->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    // The error and the reply mode bar share one line of the composer, so only one of them shows
    // at a time.
    m_bar->setVisible(!error);
    // The second argument is true only if automatic replies are switched on and no human period is
    // running for this customer.
    m_bar->refresh(now, !humanUntil() && rt.settings().autoReplyEnabled);
}

QString ChatThread::shownSendError() const
{
    // Visibility is asked relative to the thread, so the answer is right even while the thread
    // itself is not on screen.
    return m_errorRow->isVisibleTo(this) ? m_error->text() : QString();
}

// One switch at a time: the flag and the disabled button hold until the answer comes, whether it
// is a success or a failure.
void ChatThread::switchMode(bool human)
{
    if (!m_runtime || m_switchingMode)
        return;
    m_switchingMode = true;
    m_modeButton->setEnabled(false);
    // `this` is the context object, so the callback does not run if the thread is destroyed before
    // the answer arrives.
    QCoro::connect(m_model.setHumanMode(m_accountId, m_userId, human), this, [this](std::optional<QString> failure) {
        m_switchingMode = false;
        m_modeButton->setEnabled(true);
        // Stored before refresh(), which reads it for the error row; a success stores nothing and
        // so clears an earlier failure.
        m_modeError = failure;
        // The header shows what the database holds, published before this.
        refresh();
    });
}

// Follows the state of the input method and takes over Return in the field. Events not handled
// here go on to the editor as usual.
bool ChatThread::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::InputMethod) {
        // While the input method composes (a preedit text is shown), Return is
        // its own: it commits the composition and sends nothing.
        const auto *input = static_cast<QInputMethodEvent *>(event);
        // The event that commits a composition carries an empty preedit text, so the flag drops by
        // itself at the end.
        m_composing = !input->preeditString().isEmpty();
    }
    // A composition cut off by losing the focus must not leave the flag set, or Return would be
    // swallowed after coming back.
    if (watched == m_field && event->type() == QEvent::FocusOut)
        m_composing = false;
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return sends (Shift+Return starts a new line); Ctrl+Return sends too.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_composing)
            return true; // the composition's, never a line break of the message or a send
        // Main and keypad Enter count alike. With Shift the event falls through, and the editor
        // inserts the line break.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            // The key is consumed even if send() refuses, so Return in a blank field or during a
            // send adds no line break.
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Repeats the conditions behind the button's enabled state, because eventFilter() calls it without
// looking at the button. A refusal is silent and leaves the text in the field.
void ChatThread::send()
{
    if (m_sending || !m_model.hasCredentials())
        return;
    // The text goes out as typed; trimming serves only the test for emptiness.
    const QString text = m_field->toPlainText();
    if (Ostrel::Text::trimmedWhitespace(text).isEmpty())
        return;
    if (pushBlocked(ViewClock::nowUtc()))
        return;
    const bool pause = m_pause->isChecked();
    // The same composed text goes under the same key, so a press after a lost
    // answer cannot deliver it twice; a changed text is a new message.
    if (m_retryKey.isNull() || m_retryText != text) {
        // Example: "A" fails and is sent again unchanged, so it keeps its key; edited to "B" it
        // gets a new one; after emptying the field, even "A" gets a new one.
        m_retryKey = QUuid::createUuid();
        m_retryText = text;
    }
    // Set before the call below, so a second press finds it and returns; the refresh shows the
    // ellipsis on a grey, disabled button.
    m_sending = true;
    refreshComposer(ViewClock::nowUtc());
    // The account is named explicitly, so the message leaves from this thread's account even if
    // another has become current. The text is captured by value for comparison when the answer
    // comes.
    QCoro::connect(m_model.sendManualMessage(m_userId, text, pause, m_retryKey, m_accountId), this,
                   [this, text](bool sent) {
        // The texts differ if the field was emptied meanwhile, which has already dropped the key.
        // After a failure the key stays for the next try.
        if (sent && m_retryText == text) {
            m_retryKey = QUuid();
            m_retryText.clear();
        }
        // Text typed while the message was on its way is the operator's next
        // message: the field is emptied only when it still holds what was sent.
        if (sent && m_field->toPlainText() == text)
            m_field->clear();
        // Cleared only after the field: emptying it triggers textChanged and a refresh that still
        // counts as sending. The refresh below then shows the final state, with text left in the
        // field after a failure.
        m_sending = false;
        refreshComposer(ViewClock::nowUtc());
        m_field->setFocus();
        // Emitted last and for both outcomes, so a listener finds the flag, the key and the field
        // already settled.
        Q_EMIT sendFinished(sent);
    });
}

} // namespace OstrelApp
