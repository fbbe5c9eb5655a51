/*
 * Shows the current account's quote requests as cards under status tabs with a search field, and
 * exports them as CSV. The list model reports changes, and refresh() rebuilds the view from it:
 * counts, filter, empty text, then one card per visible request, kept with its row in two maps
 * keyed by the request id. A row holds a copy of its request and reports clicks as signals, while
 * the page passes status, note and delete on to the model as tasks. Their callbacks compare
 * account ids, so a late result does not show up under another account.
 */
#include "app/pages/Quotes/QuotesPage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Bookings/BookingRow.h"
#include "app/pages/Bookings/StatusTabButton.h"
#include "app/pages/Quotes/QuoteListModel.h"
#include "app/ui/ViewClock.h"
#include "app/ui/Avatar.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/DateTimeFormat.h"
#include "app/ui/EmptyState.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using Ostrel::QuoteRequest;
using Status = QuoteRequest::Status;

namespace {

// Holds the replacement for the file dialog, shared by all pages in the process. It is empty until
// setSavePanel() fills it, and chooseExportPath() then uses QFileDialog.
QuotesPage::SavePanel &savePanel()
{
    static QuotesPage::SavePanel panel;
    return panel;
}

QString updatedText(const QDateTime &at)
{
    return DateTimeFormat::monthDayTime(at);
}

// The customer's first words, at most two lines: a longer text ends its second
// line with an ellipsis (the whole of it in the tooltip), where the label alone
// would cut a third line through at its top and bottom.
class TwoLineLabel final : public TextLabel
{
public:
    using TextLabel::TextLabel;

    void setFullText(const QString &text)
    {
        m_full = text;
        setToolTip(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TextLabel::resizeEvent(event);
        fit();
    }

private:
    // Runs for each new text and each resize, because the place of the line break depends on the
    // width. At a width of zero nothing can be measured, so the flat text is set whole and a later
    // resize fits it.
    void fit()
    {
        const qreal width = contentsRect().width();
        // The customer's line breaks become spaces: a preview of two lines.
        const QString flat = QString(m_full).replace(u'\n', u' ');
        QString shown = flat;
        if (width > 0) {
            // Each entry is the number of characters on one line. With lengths 20, 20 and 7, the
            // first 20 characters stay, a line break follows, and everything from character 20 on
            // is elided to the width of one line.
            const QList<int> lengths = TextLabel::lineLengths(flat, font(), width);
            if (lengths.size() > 2) {
                const QString rest = flat.mid(lengths.first());
                shown = flat.left(lengths.first()) + u'\n'
                        + QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width);
            }
        }
        // Setting a label's text can start a new layout and so another resize, which leads back
        // here. The comparison ends that round as soon as the text no longer changes.
        if (shown != text())
            setText(shown);
    }

    // The label's own text may be the shortened form, so the whole is kept here for fitting again
    // when the label grows wider.
    QString m_full;
};

// The order of the entries in a row's menu. The tabs have their own order in
// QuotesPage::tabOrder().
const QList<Status> &declarationOrder()
{
    static const QList<Status> order{Status::Incomplete, Status::Pending, Status::Quoted, Status::Won, Status::Lost};
    return order;
}

} // namespace

// ---- one request ----------------------------------------------------------------

DynamicColor QuoteRow::color(Status status)
{
    // There is no default case, so a compiler can warn when a status is added without a colour.
    // The empty colour after the switch serves only a value outside the enum.
    switch (status) {
    case Status::Incomplete:
        return namedColor(NamedColor::Purple);
    case Status::Pending:
        return namedColor(NamedColor::Orange);
    case Status::Quoted:
        return namedColor(NamedColor::Blue);
    case Status::Won:
        return Theme::line();
    case Status::Lost:
        return namedColor(NamedColor::Gray);
    }
    return {};
}

// Builds every widget once and leaves the texts empty; setQuote() fills them. The avatar stands at
// the left, the request in the stretching middle, the buttons at the right, and the staff note
// below across the full width.
QuoteRow::QuoteRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("quoteRow"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *main = new QHBoxLayout;
    main->setContentsMargins(18, 14, 18, 14);
    main->setSpacing(12);
    // A holder of fixed size lets setQuote() replace the avatar without the rest of the row
    // moving.
    m_avatarBox = new QWidget;
    m_avatarBox->setFixedSize(36, 36);
    new QHBoxLayout(m_avatarBox);
    m_avatarBox->layout()->setContentsMargins(0, 0, 0, 0);
    main->addWidget(m_avatarBox, 0, Qt::AlignTop);

    auto *lead = new QVBoxLayout;
    lead->setSpacing(8);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    m_name = new TextLabel(QString(), 13.5, QFont::DemiBold);
    m_name->setObjectName(QStringLiteral("quoteName"));
    first->addWidget(m_name);
    m_status = new StatusPill(QString(), namedColor(NamedColor::Orange), false);
    m_status->setObjectName(QStringLiteral("quoteStatus"));
    first->addWidget(m_status, 0, Qt::AlignVCenter);
    m_reason = new StatusPill(QString(), namedColor(NamedColor::Gray), false);
    m_reason->setObjectName(QStringLiteral("quoteReason"));
    first->addWidget(m_reason, 0, Qt::AlignVCenter);
    m_id = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::TertiaryText));
    m_id->setFont(KitFont::monospaced(11));
    first->addWidget(m_id, 0, Qt::AlignVCenter);
    m_time = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_time->setObjectName(QStringLiteral("quoteUpdated"));
    first->addWidget(m_time, 0, Qt::AlignVCenter);
    first->addStretch(1);
    lead->addLayout(first);
    m_entries = new QWidget;
    m_entries->setObjectName(QStringLiteral("quoteEntries"));
    // The grid stays empty until setQuote() fills it. That method casts the layout back to
    // QGridLayout without a check, so the type here must not change alone.
    new QGridLayout(m_entries);
    lead->addWidget(m_entries);
    // setQuote() casts this label back to TwoLineLabel without a check, so it has to be created as
    // one.
    m_origin = new TwoLineLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::TertiaryText));
    m_origin->setObjectName(QStringLiteral("quoteOrigin"));
    m_origin->setWordWrap(true);
    lead->addWidget(m_origin);
    main->addLayout(lead, 1);
    main->addSpacing(8);

    auto *trail = new QVBoxLayout;
    trail->setSpacing(8);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    m_quoted = new KitButton(tr("標記已報價"), KitButton::Style::Prominent);
    m_quoted->setObjectName(QStringLiteral("markQuoted"));
    m_quoted->setTint(Theme::line());
    m_won = new KitButton(tr("成交"), KitButton::Style::Prominent);
    m_won->setObjectName(QStringLiteral("markWon"));
    m_won->setTint(Theme::line());
    m_lost = new KitButton(tr("未成交"));
    m_lost->setObjectName(QStringLiteral("markLost"));
    m_reply = new KitButton(tr("回覆顧客"));
    m_reply->setObjectName(QStringLiteral("replyCustomer"));
    m_reply->setSymbol(QStringLiteral("bubble.left"));
    m_reply->setToolTip(tr("到客服對話頁親自回覆報價"));
    for (KitButton *b : {m_quoted, m_won, m_lost, m_reply})
        actions->addWidget(b);
    trail->addLayout(actions);
    auto *tools = new QHBoxLayout;
    tools->setSpacing(8);
    tools->addStretch(1);
    m_noteButton = new KitButton(QString());
    m_noteButton->setObjectName(QStringLiteral("quoteNoteButton"));
    m_noteButton->setSymbol(QStringLiteral("square.and.pencil"));
    m_noteButton->setTint(namedColor(NamedColor::Yellow));
    m_noteButton->setControlSize(KitButton::Size::Small);
    m_menuButton = new KitButton(QString(), KitButton::Style::Borderless);
    m_menuButton->setObjectName(QStringLiteral("quoteMenu"));
    m_menuButton->setSymbol(QStringLiteral("ellipsis.circle"));
    m_menuButton->setAccessibleName(tr("更多動作"));
    m_menuButton->setControlSize(KitButton::Size::Small);
    m_menu = new QMenu(this);
    tools->addWidget(m_noteButton);
    tools->addWidget(m_menuButton);
    trail->addLayout(tools);
    trail->addStretch(1);
    main->addLayout(trail, 0);
    stack->addLayout(main);

    const DynamicColor yellow = namedColor(NamedColor::Yellow);
    const DynamicColor orange = namedColor(NamedColor::Orange);
    // The outer widget carries the margins around the yellow panel. m_noteBox points to it and not
    // to the panel, so hiding it for an empty note removes the margins too and leaves no gap.
    auto *outer = new QWidget;
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(18, 0, 18, 12);
    auto *box = new FilledPanel(yellow.withOpacity(0.13), 8, yellow.withOpacity(0.35));
    box->setObjectName(QStringLiteral("quoteNoteBox"));
    box->setCursor(Qt::PointingHandCursor);
    box->installEventFilter(this);
    auto *noteRow = new QHBoxLayout(box);
    noteRow->setContentsMargins(12, 8, 12, 8);
    noteRow->setSpacing(8);
    noteRow->addWidget(new IconView(QStringLiteral("note.text"), 12, orange), 0, Qt::AlignTop);
    noteRow->addWidget(new TextLabel(tr("店家備註"), 11.5, QFont::DemiBold, orange), 0, Qt::AlignTop);
    m_noteText = new TextLabel(QString(), 12.5);
    m_noteText->setObjectName(QStringLiteral("quoteNoteText"));
    m_noteText->setWordWrap(true);
    m_noteText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The text takes mouse events itself because it can be selected, so it needs the filter as
    // well as the box around it. Otherwise a click on the words would not open the editor.
    m_noteText->installEventFilter(this);
    noteRow->addWidget(m_noteText, 1);
    outerLayout->addWidget(box);
    m_noteBox = outer;
    stack->addWidget(outer);

    connect(m_quoted, &KitButton::clicked, this, [this] { Q_EMIT statusChosen(Status::Quoted); });
    connect(m_won, &KitButton::clicked, this, [this] { Q_EMIT statusChosen(Status::Won); });
    connect(m_lost, &KitButton::clicked, this, [this] { Q_EMIT statusChosen(Status::Lost); });
    connect(m_reply, &KitButton::clicked, this, &QuoteRow::replyClicked);
    connect(m_noteButton, &KitButton::clicked, this, &QuoteRow::openNoteEditor);
    connect(m_menuButton, &KitButton::clicked, this, [this] {
        m_menu->popup(m_menuButton->mapToGlobal(m_menuButton->rect().bottomLeft()));
    });
}

// Fills the whole row from a request. The copy in m_quote is what the menu, the note editor and
// the page's handlers read later, so it is stored before fillMenu() runs. The time passed in goes
// into working out why an incomplete request stopped.
void QuoteRow::setQuote(const QuoteRequest &quote, const QString &shownName, const QDateTime &now)
{
    m_quote = quote;
    // takeAt() gives back the layout item but does not delete the widget in it, so both are
    // deleted here. On the first call the box is still empty and nothing is removed.
    if (QLayoutItem *old = m_avatarBox->layout()->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    m_avatarBox->layout()->addWidget(new Avatar(shownName, 36));
    m_name->setText(shownName);
    m_status->setText(QuoteRequest::statusLabel(quote.status));
    m_status->setColor(color(quote.status));
    const std::optional<QString> reason = quote.incompleteReason(now);
    m_reason->setVisible(quote.status == Status::Incomplete && reason.has_value());
    // The text is set even while the pill is hidden, because rowFor() compares it with the current
    // reason to decide whether the row must be filled again. Leaving it out would make such a row
    // look changed at each refresh.
    m_reason->setText(reason.value_or(QString()));
    const QString id = QString::number(quote.id.value_or(0));
    m_id->setText(u'#' + id);
    m_time->setText(updatedText(quote.updatedAt));

    auto *grid = static_cast<QGridLayout *>(m_entries->layout());
    // The entry labels are made anew on each call, since the number of entries may differ from the
    // last time. As with the avatar, the item and its widget are deleted separately.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    if (quote.entries.isEmpty()) {
        grid->addWidget(new TextLabel(tr("還沒有填任何項目"), 12, QFont::Normal, namedColor(NamedColor::TertiaryText)), 0, 0);
    } else {
        for (int i = 0; i < quote.entries.size(); ++i) {
            auto *name = new TextLabel(quote.entries.at(i).name, 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
            name->setAlignment(Qt::AlignRight | Qt::AlignTop);
            auto *value = new TextLabel(quote.entries.at(i).value, 13);
            value->setWordWrap(true);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(name, i, 0, Qt::AlignRight | Qt::AlignTop);
            grid->addWidget(value, i, 1);
        }
        // The value column takes all the spare width, so the names stay as narrow as their text
        // and long values have room to wrap.
        grid->setColumnStretch(1, 1);
    }
    m_origin->setVisible(!quote.origin.isEmpty());
    static_cast<TwoLineLabel *>(m_origin)->setFullText(tr("顧客一開始說：「") + quote.origin + tr("」"));
    // Two lines and 2 px to spare: a line spacing of 15 px gives 32 px.
    m_origin->setMaximumHeight(m_origin->fontMetrics().lineSpacing() * 2 + 2);

    // The buttons offer the next usual step: a pending request can be marked as quoted, a quoted
    // one as won or lost. In the other states none of the three shows, and the status is changed
    // through the menu.
    m_quoted->setVisible(quote.status == Status::Pending);
    m_won->setVisible(quote.status == Status::Quoted);
    m_lost->setVisible(quote.status == Status::Quoted);
    m_noteButton->setText(quote.staffNote.isEmpty() ? tr("加備註") : tr("編輯備註"));
    m_noteBox->setVisible(!quote.staffNote.isEmpty());
    m_noteText->setText(quote.staffNote);
    // The caption is the same in each row, so the accessible name adds the number to tell the
    // buttons apart.
    m_reply->setAccessibleName(tr("回覆顧客，詢價單 #") + id);
    fillMenu();
}

// Offers each status but the current one and Incomplete, then the delete entry. A pending request
// therefore lists Quoted, Won and Lost, while an incomplete one lists all four others. Nothing
// here can set a request back to Incomplete.
void QuoteRow::fillMenu()
{
    m_menu->clear();
    for (Status s : declarationOrder()) {
        if (s == m_quote.status || s == Status::Incomplete)
            continue;
        m_menu->addAction(tr("改為「") + QuoteRequest::statusLabel(s) + tr("」"), this,
                          [this, s] { Q_EMIT statusChosen(s); });
    }
    m_menu->addSeparator();
    m_menu->addAction(tr("刪除這張詢價單"), this, &QuoteRow::deleteClicked);
}

// The entry texts in menu order, without the separator before the delete entry.
QStringList QuoteRow::menuItems() const
{
    QStringList out;
    for (QAction *a : m_menu->actions()) {
        if (!a->isSeparator())
            out << a->text();
    }
    return out;
}

// A row has one editor at a time: one that is still open is closed first. The new one starts from
// the stored note and passes a save on through noteSaved().
void QuoteRow::openNoteEditor()
{
    if (m_editor)
        m_editor->close();
    const QString id = QString::number(m_quote.id.value_or(0));
    m_editor = new NoteEditor(tr("店家備註・詢價單 #") + id,
                              tr("報了多少、後續要追蹤的事。只有店家看得到，顧客不會收到。"), m_quote.staffNote, this);
    connect(m_editor, &NoteEditor::saved, this, &QuoteRow::noteSaved);
    m_editor->popUpBelow(m_noteButton);
}

// Brings the editor back after a save that failed. openNoteEditor() puts the stored note in, so
// the typed text has to replace it afterwards and not before.
void QuoteRow::reopenNoteEditor(const QString &typed, const QString &failure)
{
    openNoteEditor();
    m_editor->editor()->setPlainText(typed);
    m_editor->showFailure(failure);
}

bool QuoteRow::eventFilter(QObject *watched, QEvent *event)
{
    // Works on the release and not on the press, because only then is it known whether the mouse
    // has selected text. A drag that selects part of the note must not open the editor. The event
    // is passed on in each case, so selecting keeps working.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && (watched == m_noteText || watched->objectName() == QLatin1String("quoteNoteBox"))) {
        if (watched != m_noteText || !m_noteText->hasSelectedText())
            openNoteEditor();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the page -------------------------------------------------------------------

void QuotesPage::setSavePanel(SavePanel panel)
{
    // Applies to every page in the process, not to one instance. Setting an empty panel brings the
    // file dialog back.
    savePanel() = std::move(panel);
}

// The tabs from left to right. The constructor makes a button for each entry and refresh() looks
// each one up without a null check, so both have to walk this same list.
const QList<Status> &QuotesPage::tabOrder()
{
    static const QList<Status> order{Status::Pending, Status::Quoted, Status::Won, Status::Lost, Status::Incomplete};
    return order;
}

// Keeps the requests of one tab that match the search, in the order given. Names come through a
// function, so neither a page nor a model is needed. An empty search, or one of spaces and tabs
// alone, returns the whole tab.
QList<QuoteRequest> QuotesPage::filter(const QList<QuoteRequest> &quotes, Status tab, const QString &search,
                                       const std::function<QString(const QString &)> &name)
{
    // Spaces and tabs at both ends do not count.
    QString text = search;
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    QList<QuoteRequest> out;
    for (const QuoteRequest &q : quotes) {
        if (q.status != tab)
            continue;
        if (!text.isEmpty()) {
            // A number has to be typed in full with its sign: by number, "#12" finds request 12
            // and not 120. A plain "12" is looked for only in the name, summary, note and first
            // words.
            const bool number = text == u'#' + QString::number(q.id.value_or(0));
            const bool found = name(q.userId).contains(text, Qt::CaseInsensitive)
                               || q.summary().contains(text, Qt::CaseInsensitive)
                               || q.staffNote.contains(text, Qt::CaseInsensitive)
                               || q.origin.contains(text, Qt::CaseInsensitive);
            if (!number && !found)
                continue;
        }
        out << q;
    }
    return out;
}

QuotesPage::QuotesPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Quotes), false,
                   new KitButton(QCoreApplication::translate("QuotesPage", "匯出 CSV")), parent)
    , m_model(model)
    , m_list(new QuoteListModel(model, this))
{
    setObjectName(QStringLiteral("page-quotes"));
    // The button was handed to the base class in the initialiser list and is fetched back from the
    // header by type, so it must be the first KitButton found there.
    m_export = header()->findChild<KitButton *>();
    m_export->setObjectName(QStringLiteral("exportQuotes"));
    m_export->setSymbol(QStringLiteral("square.and.arrow.up"));
    connect(m_export, &KitButton::clicked, this, &QuotesPage::exportQuotes);

    m_failure = Callout::failure(QString());
    m_failure->setObjectName(QStringLiteral("exportFailure"));
    m_failure->hide();
    addContent(m_failure);
    m_writeFailure = Callout::failure(QString());
    m_writeFailure->setObjectName(QStringLiteral("quoteWriteFailure"));
    m_writeFailure->hide();
    addContent(m_writeFailure);
    m_hint = new Callout(tr("詢價收單目前關閉。到「回覆規則 → 詢價收單」開啟後，顧客在 LINE 要報價或議價時，AI 會先把需求問清楚再通知你。"),
                         QStringLiteral("list.clipboard"), namedColor(NamedColor::Orange));
    m_hint->setObjectName(QStringLiteral("quoteIntakeHint"));
    addContent(m_hint);

    auto *bar = new QWidget;
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(6);
    for (Status s : tabOrder()) {
        auto *button = new StatusTabButton(QuoteRequest::statusLabel(s), QuoteRow::color(s), s == Status::Pending);
        button->setObjectName(QStringLiteral("quoteTab-") + Ostrel::enumToString(s));
        connect(button, &StatusTabButton::clicked, this, [this, s] { setTab(s); });
        m_tabs.insert(int(s), button);
        barLayout->addWidget(button);
    }
    barLayout->addStretch(1);
    auto *searchBox = new FilledPanel(Theme::card(), 14, Theme::border());
    searchBox->setFixedWidth(200);
    auto *searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(10, 6, 10, 6);
    searchLayout->setSpacing(6);
    searchLayout->addWidget(new IconView(QStringLiteral("magnifyingglass"), 11, namedColor(NamedColor::SecondaryText)));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("quoteSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(tr("搜尋顧客或內容"));
    m_search->setFont(KitFont::font(12.5));
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    m_search->setAccessibleName(tr("搜尋顧客或內容"));
    searchLayout->addWidget(m_search, 1);
    m_clearSearch = new KitButton(QString(), KitButton::Style::Plain);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setSymbol(QStringLiteral("xmark.circle.fill"));
    m_clearSearch->setLabelColor(namedColor(NamedColor::TertiaryText));
    m_clearSearch->setAccessibleName(tr("清除搜尋"));
    m_clearSearch->hide();
    searchLayout->addWidget(m_clearSearch);
    barLayout->addWidget(searchBox);
    addContent(bar);
    // Clearing the field by its button changes the text too, so it comes through this same
    // connection and needs no refresh of its own.
    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_clearSearch, &KitButton::clicked, m_search, &QLineEdit::clear);

    m_emptyCard = new Card;
    m_empty = new EmptyState(QStringLiteral("list.clipboard"), QString(), QString());
    m_empty->setObjectName(QStringLiteral("quotesEmpty"));
    m_emptyCard->addRow(m_empty);
    addContent(m_emptyCard);
    m_listBox = new QWidget;
    m_listBox->setObjectName(QStringLiteral("quoteList"));
    m_listLayout = new QVBoxLayout(m_listBox);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(10);
    addContent(m_listBox);
    contentLayout()->addStretch(1);

    // The model sends this only when a sync changed something, so a reload that brings the same
    // list does not rebuild the cards.
    connect(m_list, &QuoteListModel::synced, this, &QuotesPage::refresh);
    // Settings (the intake hint) and names come from the page's account alone.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_accountId && (aspects & (AccountRuntime::Aspect::Settings | AccountRuntime::Aspect::Conversations)))
            refresh();
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            followAccount();
    });
    // Has to follow the building of the widgets, because it can run refresh(), which writes to the
    // hint, the tabs, the search field and the list.
    followAccount();
}

// Moves the page to the model's current account. The runtime is compared as well as the id,
// because an account can get a new runtime under the same id. With no current account the id is
// empty and so is the list.
void QuotesPage::followAccount()
{
    AccountRuntime *rt = m_model.currentOrNull();
    const QString id = rt ? rt->accountId() : QString();
    if (id == m_accountId && m_list->runtime() == rt)
        return;
    m_accountId = id;
    m_failure->hide();
    m_writeFailure->hide();
    // Deleting a card deletes the row inside it, so both maps are emptied together or m_rows would
    // keep dangling pointers. This comes before setAccount(), which can emit synced() and so run
    // refresh() at once.
    qDeleteAll(m_cards);
    m_cards.clear();
    m_rows.clear();
    m_list->setAccount(id);
    // Needed besides the signal: going from one account without requests to another changes no
    // rows, so synced() is not sent, yet the hint still depends on the new account's settings.
    refresh();
}

// Asks for the quotes again at each show event. Whatever differs reaches the page through the list
// model and not from here.
void QuotesPage::showEvent(QShowEvent *event)
{
    PageScaffold::showEvent(event);
    if (AccountRuntime *rt = m_model.runtime(m_accountId))
        rt->reloadQuotes();
}

void QuotesPage::setTab(Status tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    refresh();
}

// Without a runtime for the account, the name is made from the user id alone.
QString QuotesPage::shownName(const QString &userId) const
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    return rt ? rt->customerName(userId) : AccountRuntime::fallbackCustomerName(userId);
}

// Reads the rows from the layout, which has the order on screen; the maps are keyed by id and do
// not keep it.
QList<QuoteRow *> QuotesPage::rows() const
{
    QList<QuoteRow *> out;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto *card = qobject_cast<Card *>(m_listLayout->itemAt(i)->widget())) {
            if (auto *r = card->findChild<QuoteRow *>())
                out << r;
        }
    }
    return out;
}

// Returns the row for a request, making it and its card on first use and filling it again when
// needed. The handlers are connected once and ask for row->quote() when they fire, so they act on
// the request the row shows at that moment and not on the one it was made for.
QuoteRow *QuotesPage::rowFor(const QuoteRequest &quote, const QDateTime &now)
{
    const qint64 id = quote.id.value_or(0);
    QuoteRow *row = m_rows.value(id);
    if (!row) {
        auto *card = new Card;
        row = new QuoteRow;
        card->addRow(row);
        m_rows.insert(id, row);
        m_cards.insert(id, card);
        connect(row, &QuoteRow::statusChosen, this, [this, row](Status s) { changeStatus(row->quote(), s); });
        connect(row, &QuoteRow::noteSaved, this, [this, row](const QString &note) { saveNote(row->quote(), note); });
        connect(row, &QuoteRow::replyClicked, this, [this, row] {
            m_model.setSelectedPage(Page::Chat);
            m_model.setSelectedChatUser(row->quote().userId);
        });
        connect(row, &QuoteRow::deleteClicked, this, [this, row] {
            // The request and account are copied because a refresh may delete the row before the
            // question is answered. The account is compared again in the callback, so a
            // confirmation given after a switch deletes nothing.
            const QuoteRequest quote = row->quote();
            const QString accountId = m_accountId;
            const QString number = QString::number(quote.id.value_or(0));
            ConfirmDialog::ask(this,
                               {tr("刪除詢價單 #") + number + tr("？"), tr("刪除後無法復原。和顧客的對話紀錄不受影響。"),
                                tr("刪除"), true},
                               [this, quote, accountId] {
                                   if (accountId == m_accountId)
                                       showResult(m_model.deleteQuote(quote, accountId), accountId);
                               });
        });
    }
    const QString name = shownName(quote.userId);
    // A row is drawn again only when what it shows changed.
    const QString reason = quote.incompleteReason(now).value_or(QString());
    // Name and reason are compared apart from the request because they come from outside it: the
    // name from the account's runtime, the reason also from the time. Skipping an unchanged row
    // spares rebuilding its labels, which would also drop a text selection.
    if (!(row->quote() == quote) || row->nameLabel()->text() != name || row->reasonPill()->text() != reason)
        row->setQuote(quote, name, now);
    return row;
}

// Takes over a task that is already running and shows its outcome when it ends. The page is the
// context object, so the callback does not run once the page is gone.
void QuotesPage::showResult(QCoro::Task<std::optional<QString>> &&task, const QString &accountId)
{
    QCoro::connect(std::move(task), this, [this, accountId](const std::optional<QString> &failure) {
        if (accountId == m_accountId)
            showFailure(failure);
    });
}

// No value means success, and then a message left from an earlier failure is hidden.
void QuotesPage::showFailure(const std::optional<QString> &failure)
{
    m_writeFailure->setText(failure.value_or(QString()));
    m_writeFailure->setVisible(failure.has_value());
}

// Nothing in the row changes here. The card leaves the tab when the list model reports the new
// status and refresh() runs.
void QuotesPage::changeStatus(const QuoteRequest &quote, Status status)
{
    showResult(m_model.updateQuote(quote, status, m_accountId), m_accountId);
}

void QuotesPage::saveNote(const QuoteRequest &quote, const QString &note)
{
    const QString accountId = m_accountId;
    const qint64 id = quote.id.value_or(0);
    // Success shows nothing. After a failure the row is looked up by id instead of being captured,
    // since a refresh may have deleted it in the meantime. If it is no longer shown, the reason
    // goes to the page's message instead of the editor.
    QCoro::connect(m_model.updateQuoteNote(quote, note, accountId), this,
                   [this, accountId, id, note](const std::optional<QString> &failure) {
                       if (accountId != m_accountId || !failure)
                           return;
                       // What was typed comes back with the reason, nothing lost.
                       if (QuoteRow *row = m_rows.value(id))
                           row->reopenNoteEditor(note, *failure);
                       else
                           showFailure(failure);
                   });
}

// Brings the whole view up to date with the list, the tab, the search text, the settings and the
// customer names. The tab counts are taken from the full list, so they stay the same while a
// search narrows the cards.
void QuotesPage::refresh()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    m_hint->setVisible(rt && !rt->settings().quote.enabled);
    const QList<QuoteRequest> &all = m_list->quotes();
    // Depends on the full list and not on the filtered one, so an empty tab does not turn the
    // export off. A running export keeps the button off even if a refresh comes in between.
    m_export->setEnabled(!all.isEmpty() && !m_exporting);
    for (Status s : tabOrder()) {
        int count = 0;
        for (const QuoteRequest &q : all)
            count += q.status == s ? 1 : 0;
        m_tabs.value(int(s))->setCount(count);
        m_tabs.value(int(s))->setSelected(s == m_tab);
    }
    m_clearSearch->setVisible(!m_search->text().isEmpty());
    const QList<QuoteRequest> shown =
        filter(all, m_tab, m_search->text(), [this](const QString &userId) { return shownName(userId); });
    m_emptyCard->setVisible(shown.isEmpty());
    if (shown.isEmpty()) {
        QString title;
        std::optional<QString> message;
        // A search without a match quotes the typed text. Otherwise each tab has its own title,
        // and Won and Lost set no message, which hides the second label.
        if (!m_search->text().isEmpty()) {
            title = tr("找不到符合「") + m_search->text() + tr("」的詢價單");
        } else {
            switch (m_tab) {
            case Status::Incomplete:
                title = tr("沒有填到一半的詢價單");
                message = tr("顧客填了幾項就沒有再回、或自己說先不用了，會留在這裡，方便你主動聯絡。");
                break;
            case Status::Pending:
                title = tr("沒有待報價的詢價單");
                message = tr("顧客在 LINE 確認送出需求後，會出現在這裡並跳出通知。");
                break;
            case Status::Quoted:
                title = tr("沒有已報價的詢價單");
                message = tr("回覆報價後按「標記已報價」，詢價單會移到這裡。");
                break;
            case Status::Won:
                title = tr("還沒有成交的詢價單");
                break;
            case Status::Lost:
                title = tr("沒有未成交的詢價單");
                break;
            }
        }
        m_empty->titleLabel()->setText(title);
        m_empty->messageLabel()->setVisible(message.has_value());
        m_empty->messageLabel()->setText(message.value_or(QString()));
    }
    // One time for all rows, so that reasons which depend on it are judged at the same moment
    // throughout a refresh.
    const QDateTime now = ViewClock::nowUtc();
    QSet<qint64> used;
    // Deletes the layout items only. The cards themselves stay children of the list box and are
    // added again below in the order of the filtered list.
    while (m_listLayout->count() > 0)
        delete m_listLayout->takeAt(0);
    for (const QuoteRequest &q : shown) {
        rowFor(q, now);
        const qint64 id = q.id.value_or(0);
        Card *card = m_cards.value(id);
        m_listLayout->addWidget(card);
        card->show();
        used.insert(id);
    }
    // Cards outside the current tab or search are deleted, not hidden, so coming back to a tab
    // builds them again. The row leaves its map as well, because it goes with its card. erase()
    // already returns the next position, which is why only the other branch advances.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!used.contains(it.key())) {
            m_rows.remove(it.key());
            delete it.value();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
}

// The first of three steps: read the requests, choose a path, write the file. m_exporting stays
// set across all of them, so a second click does nothing. Each way out has to pass through
// endExport(), or the button would stay off.
void QuotesPage::exportQuotes()
{
    if (m_exporting)
        return;
    const QString accountId = m_accountId;
    m_exporting = true;
    m_export->setEnabled(false);
    // The snapshot is read before the panel opens: what arrives meanwhile is
    // not in the file. Reading and writing wait off the GUI thread.
    QCoro::connect(m_model.quotesForExport(accountId), this, [this, accountId](AppModel::QuotesSnapshot snapshot) {
        // After a switch of account the export ends quietly, even if the read failed, because the
        // message would belong to an account no longer on screen.
        if (accountId != m_accountId)
            return endExport(std::nullopt, false);
        if (snapshot.failure)
            return endExport(snapshot.failure, true);
        // The panel runs its own event loop: not from inside the finished read.
        QMetaObject::invokeMethod(
            this, [this, accountId, requests = std::move(snapshot.requests)] { chooseExportPath(requests, accountId); },
            Qt::QueuedConnection);
    });
}

// The account is checked again because this call was queued and a switch may have come in between.
// The set panel is asked first, the file dialog otherwise. No path or an empty one counts as
// cancelling and ends the export without a message.
void QuotesPage::chooseExportPath(const QList<QuoteRequest> &requests, const QString &accountId)
{
    if (accountId != m_accountId)
        return endExport(std::nullopt, false);
    const QString proposed = m_model.quotesFileName(accountId);
    std::optional<QString> path;
    if (savePanel()) {
        path = savePanel()(proposed);
    } else {
        const QString chosen = QFileDialog::getSaveFileName(this, tr("匯出詢價單"), proposed, tr("CSV 檔案 (*.csv)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    if (!path || path->isEmpty())
        return endExport(std::nullopt, false);
    // The account may also change while the dialog is open. The export then still goes ahead for
    // the account the requests were read from, but its outcome is shown only if that account is
    // current when it ends.
    QCoro::connect(m_model.exportQuotes(requests, *path, accountId), this,
                   [this, accountId](std::optional<QString> failed) { endExport(failed, accountId == m_accountId); });
}

// Closes an export however it went: clears the flag and turns the button on again if there are
// requests. With show false, as after cancelling, an earlier message stays as it is. With show
// true, a failure replaces it and a success hides it.
void QuotesPage::endExport(const std::optional<QString> &failure, bool show)
{
    m_exporting = false;
    m_export->setEnabled(!m_list->quotes().isEmpty());
    if (!show)
        return;
    if (failure) {
        m_failure->setText(tr("詢價單沒有匯出：") + *failure);
        m_failure->show();
    } else {
        m_failure->hide();
    }
}

} // namespace OstrelApp
