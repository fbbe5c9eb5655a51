/*
 * Keeps one account's list of content decks on screen and starts every action on them. The list
 * model is the source of the rows: when it reports a change, rebuild() refreshes the count, the
 * empty card, the rows and the menus. Rows are built once as empty shells and filled in a second
 * step, with the child object names linking the two. The edit buttons, the new-deck menu and the
 * generators all end in openEditor(), while deletion goes through a confirmation to the app model.
 * Actions use the account id current at the time, so setAccount() must run before an editor can
 * open.
 */
#include "app/pages/RichMenu/DeckLibrarySection.h"

#include "app/model/AppModel.h"
#include "app/pages/RichMenu/ContentDeckEditor.h"
#include "app/pages/RichMenu/DeckListModel.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/EmptyState.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KeyedRows.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/richmenu/DeckGenerator.h"

#include <QCoro/QCoroTask>

#include <QHBoxLayout>
#include <QMenu>
#include <QUuid>
#include <QVBoxLayout>

#include <array>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// The order here is the order of the new-deck menu and also the index into m_newDeck.
// newDeckAction() looks an action up by the number of its kind, so the enum's values must stay 0,
// 1, 2, 3 in this order.
constexpr std::array kinds{DeckKind::Text, DeckKind::Carousel, DeckKind::List, DeckKind::Tabs};
// How many places the delete confirmation names. With eight usages it lists the first five and
// leaves the other three out.
constexpr int listedUsages = 5;

// The switch has no default, so a compiler can warn when a kind is added without an icon. The last
// return covers values outside the enum.
QString kindIcon(DeckKind kind)
{
    switch (kind) {
    case DeckKind::Text:
        return QStringLiteral("text.alignleft");
    case DeckKind::Carousel:
        return QStringLiteral("rectangle.split.3x1");
    case DeckKind::List:
        return QStringLiteral("list.number");
    case DeckKind::Tabs:
        return QStringLiteral("rectangle.topthird.inset.filled");
    }
    return QStringLiteral("text.alignleft");
}

// The menu is the connection's context object, so the connection goes when the menu does. The
// popup's top left corner is the button's bottom left one, mapped to the screen when clicked, so
// it follows the button after layout changes.
KitButton *menuButton(const QString &text, const QString &symbol, KitButton::Style style, QMenu *menu, QWidget *parent)
{
    auto *button = new KitButton(text, style, parent);
    button->setSymbol(symbol);
    QObject::connect(button, &KitButton::clicked, menu,
                     [menu, button] { menu->popup(button->mapToGlobal(QPoint(0, button->QWidget::height()))); });
    return button;
}

} // namespace

DeckLibrarySection::DeckLibrarySection(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new DeckListModel(model, this))
{
    setObjectName(QStringLiteral("deckLibrarySection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new Callout(tr("內容組是按鈕按下去時Vorsk回覆的內容：一段文字、左右滑動的卡片、翻頁清單或分頁籤卡片。"
                                     "也可以設定關鍵字，顧客打那個字就回這組內容。"),
                                  QStringLiteral("square.stack.3d.up.fill"), namedColor(NamedColor::Blue), this));

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_count = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    m_count->setObjectName(QStringLiteral("deckCount"));
    header->addWidget(m_count, 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto *generate = new QMenu(this);
    m_fromFaqs = generate->addAction(tr("從常見問題產生翻頁清單"));
    m_fromFaqs->setObjectName(QStringLiteral("deckFromFaqs"));
    // The deck is generated from the entries as they are at the click, not as they were when the
    // menu was last redrawn.
    connect(m_fromFaqs, &QAction::triggered, this, [this] {
        if (const AccountRuntime *rt = m_model.runtime(m_accountId))
            openEditor(DeckGenerator::fromFAQs(rt->faqs(), tr("常見問題")));
    });
    m_fromBooking = generate->addAction(tr("從預約的服務項目產生卡片"));
    m_fromBooking->setObjectName(QStringLiteral("deckFromBooking"));
    connect(m_fromBooking, &QAction::triggered, this, [this] {
        const AccountRuntime *rt = m_model.runtime(m_accountId);
        if (!rt)
            return;
        // The settings may have changed since the action was enabled, so the result is tested
        // again and no editor opens without a deck.
        if (const std::optional<ContentDeck> deck = DeckGenerator::fromBookingOptions(rt->settings().booking, tr("服務項目")))
            openEditor(*deck);
    });
    header->addWidget(menuButton(tr("自動產生"), QStringLiteral("wand.and.stars"), KitButton::Style::Bordered, generate, this));
    auto *create = new QMenu(this);
    for (const DeckKind kind : kinds) {
        QAction *action = create->addAction(label(kind));
        action->setObjectName(QStringLiteral("newDeck-") + QString::number(int(kind)));
        // The kind is captured by value because the loop variable is gone by the time the action
        // is triggered. newDeck() runs inside the handler, so each trigger gets a deck with fresh
        // ids.
        connect(action, &QAction::triggered, this, [this, kind] { openEditor(newDeck(kind)); });
        m_newDeck.append(action);
    }
    KitButton *add = menuButton(tr("新增內容組"), QStringLiteral("plus"), KitButton::Style::Prominent, create, this);
    add->setObjectName(QStringLiteral("newDeck"));
    add->setTint(Theme::line());
    header->addWidget(add);
    column->addLayout(header);

    m_emptyCard = new Card(this);
    m_emptyCard->setObjectName(QStringLiteral("deckEmpty"));
    m_emptyCard->addRow(new EmptyState(QStringLiteral("square.stack.3d.up"), tr("還沒有內容組"),
                                       tr("例如：菜單卡片、服務價目、常見問題清單。"), m_emptyCard));
    column->addWidget(m_emptyCard);
    // The factory is for ids that have no row yet. It returns a card without deck texts, and
    // rebuild() fills it right after the sync.
    m_rows = new KeyedRows(10, [this](const QString &deckId, QWidget *rows) { return makeRow(deckId, rows); }, this);
    column->addWidget(m_rows);

    connect(m_list, &DeckListModel::synced, this, &DeckLibrarySection::rebuild);
    // Deck changes arrive through m_list. This connection covers the two other inputs of this
    // section, the FAQ entries and the booking settings, which decide only whether the generator
    // actions are enabled.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_accountId
            && (aspects & (AccountRuntime::Aspect::Knowledge | AccountRuntime::Aspect::Settings)))
            redrawMenus();
    });
}

// The id is stored before the list changes, because the list can emit synced() during the call and
// rebuild() then reads m_accountId for the menus. The explicit rebuild() is still needed: two
// accounts whose lists count as unchanged, such as two empty ones, emit nothing, yet the menus
// must follow the new account.
void DeckLibrarySection::setAccount(const QString &accountId)
{
    m_accountId = accountId;
    m_list->setAccount(accountId);
    rebuild();
}

ContentDeck DeckLibrarySection::newDeck(DeckKind kind)
{
    ContentDeck deck;
    // The text form of a UUID starts with eight hex digits before its first hyphen, so
    // "3f2a9c1e-07b4-…" gives the deck id "3f2a9c1e". Items below keep the whole UUID.
    deck.id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    deck.kind = kind;
    deck.pageSize = 5;
    deck.updatedAt = QDateTime::currentDateTimeUtc();
    if (kind != DeckKind::Text)
        deck.items.append(ContentItem{QUuid::createUuid().toString(QUuid::WithoutBraces), {}, {}, {}, {}, {}});
    return deck;
}

QAction *DeckLibrarySection::newDeckAction(DeckKind kind) const
{
    return m_newDeck.value(int(kind));
}

// Without a runtime both actions are disabled. The booking action is decided by running the
// generator itself and dropping the deck, so the menu and the click handler follow the same rule
// for what is enough to build one.
void DeckLibrarySection::redrawMenus()
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    m_fromFaqs->setEnabled(rt && !rt->faqs().isEmpty());
    m_fromBooking->setEnabled(rt && DeckGenerator::fromBookingOptions(rt->settings().booking, tr("服務項目")).has_value());
}

void DeckLibrarySection::rebuild()
{
    const QList<ContentDeck> &decks = m_list->rows();
    m_count->setText(QString::number(decks.size()) + tr(" 組內容"));
    m_emptyCard->setVisible(decks.isEmpty());
    QStringList ids;
    ids.reserve(decks.size());
    for (const ContentDeck &d : decks)
        ids.append(d.id);
    // Rows must exist before they are filled, so the sync comes first. The loop after it redraws
    // every deck, not just new ones, since a deck edited under the same id keeps its row and would
    // otherwise show its old texts.
    m_rows->sync(ids);
    for (const ContentDeck &d : decks)
        redrawRow(d);
    redrawMenus();
}

// Builds the parts of a row that do not depend on the deck's contents and connects its buttons.
// The object names are a contract with redrawRow() and the lookup methods below: changing one here
// makes the matching findChild() return null, which redrawRow() does not check.
QWidget *DeckLibrarySection::makeRow(const QString &deckId, QWidget *column)
{
    auto *card = new Card(column);
    card->setObjectName(QStringLiteral("deckRow-") + deckId);
    auto *body = new QWidget(card);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto *badge = new IconBadge(QStringLiteral("text.alignleft"), namedColor(NamedColor::Purple), 30, body);
    badge->setObjectName(QStringLiteral("deckBadge"));
    row->addWidget(badge, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *name = new TextLabel(QString(), 13, QFont::DemiBold, namedColor(NamedColor::PrimaryText), body);
    name->setObjectName(QStringLiteral("deckName"));
    texts->addWidget(name);
    auto *summary = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), body);
    summary->setObjectName(QStringLiteral("deckSummary"));
    texts->addWidget(summary);
    auto *issue = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::Orange), body);
    issue->setObjectName(QStringLiteral("deckIssue"));
    texts->addWidget(issue);
    row->addLayout(texts, 1);
    auto *edit = new KitButton(tr("編輯"), KitButton::Style::Bordered, body);
    edit->setObjectName(QStringLiteral("editDeck"));
    // Only the id is captured, and the deck is looked up at the click. The editor therefore opens
    // with the latest saved contents even though the row was built earlier, and a deck no longer
    // in the list opens nothing.
    connect(edit, &KitButton::clicked, this, [this, deckId] {
        if (const std::optional<ContentDeck> d = [&]() -> std::optional<ContentDeck> {
                for (const ContentDeck &each : m_list->rows()) {
                    if (each.id == deckId)
                        return each;
                }
                return std::nullopt;
            }())
            openEditor(*d);
    });
    row->addWidget(edit, 0, Qt::AlignVCenter);
    auto *trash = new KitButton(QString(), KitButton::Style::Borderless, body);
    trash->setObjectName(QStringLiteral("deleteDeck"));
    trash->setSymbol(QStringLiteral("trash"));
    trash->setLabelColor(namedColor(NamedColor::Red));
    trash->setAccessibleName(tr("刪除這組內容"));
    connect(trash, &KitButton::clicked, this, [this, deckId] { askToDelete(deckId); });
    row->addWidget(trash, 0, Qt::AlignVCenter);
    card->addRow(body);
    return card;
}

// A deck without a row is skipped. Past that check the children are used directly, relying on
// makeRow() having created each of them.
void DeckLibrarySection::redrawRow(const ContentDeck &deck)
{
    QWidget *r = m_rows->row(deck.id);
    if (!r)
        return;
    r->findChild<IconBadge *>(QStringLiteral("deckBadge"))->setSymbol(kindIcon(deck.kind));
    nameLabel(deck.id)->setText(deck.name.isEmpty() ? tr("未命名") : deck.name);
    summaryLabel(deck.id)->setText(DeckListModel::summary(deck));
    const QStringList issues = deck.issues();
    issueLabel(deck.id)->setVisible(!issues.isEmpty());
    // Only the first issue is shown. value(0) gives an empty string for an empty list, where at(0)
    // would assert or read out of range.
    issueLabel(deck.id)->setText(issues.value(0));
    r->setAccessibleName(deck.name);
}

QWidget *DeckLibrarySection::row(const QString &deckId) const
{
    return m_rows->row(deckId);
}

// This and the lookups below search the row by object name and return null when the deck has no
// row.
KitButton *DeckLibrarySection::editButton(const QString &deckId) const
{
    QWidget *r = m_rows->row(deckId);
    return r ? r->findChild<KitButton *>(QStringLiteral("editDeck")) : nullptr;
}

KitButton *DeckLibrarySection::deleteButton(const QString &deckId) const
{
    QWidget *r = m_rows->row(deckId);
    return r ? r->findChild<KitButton *>(QStringLiteral("deleteDeck")) : nullptr;
}

TextLabel *DeckLibrarySection::issueLabel(const QString &deckId) const
{
    QWidget *r = m_rows->row(deckId);
    return r ? r->findChild<TextLabel *>(QStringLiteral("deckIssue")) : nullptr;
}

TextLabel *DeckLibrarySection::nameLabel(const QString &deckId) const
{
    QWidget *r = m_rows->row(deckId);
    return r ? r->findChild<TextLabel *>(QStringLiteral("deckName")) : nullptr;
}

TextLabel *DeckLibrarySection::summaryLabel(const QString &deckId) const
{
    QWidget *r = m_rows->row(deckId);
    return r ? r->findChild<TextLabel *>(QStringLiteral("deckSummary")) : nullptr;
}

// A closed editor lives on until its deferred deletion runs, so the pointer alone does not tell
// whether one is open; visibility does.
ContentDeckEditor *DeckLibrarySection::editor() const
{
    return m_editor && m_editor->isVisible() ? m_editor.data() : nullptr;
}

// Returns null when no account is set. If an editor is already open, that one is returned and the
// deck passed in is dropped, so the caller must not assume the result shows its deck.
ContentDeckEditor *DeckLibrarySection::openEditor(const ContentDeck &deck)
{
    if (m_accountId.isEmpty())
        return nullptr;
    // One editor at a time; one that has closed (and waits to be deleted) is no longer it.
    if (m_editor && m_editor->isVisible())
        return m_editor;
    auto *editor = new ContentDeckEditor(m_model, m_accountId, deck, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The editor deletes itself on closing. m_editor is a QPointer, so it turns null at that
    // moment instead of dangling.
    m_editor = editor;
    editor->open();
    return editor;
}

void DeckLibrarySection::askToDelete(const QString &deckId)
{
    // The usages are gathered when the question is asked; the dialog's text does not follow later
    // changes.
    const QStringList usages = m_model.deckUsages(deckId);
    const QString message = usages.isEmpty()
                                ? tr("刪除後無法復原。")
                                : tr("還有這些地方用到它，刪除後按下去會顯示「內容已更新」：") + u'\n'
                                      + usages.mid(0, listedUsages).join(u'\n');
    // A copy, because the confirmation is answered later: if the page has switched to another
    // account by then, the deletion still goes to the account the question was about.
    const QString accountId = m_accountId;
    ConfirmDialog::ask(this, {tr("刪除這組內容？"), message, tr("刪除"), true}, [this, accountId, deckId] {
        QCoro::connect(m_model.deleteContentDeck(accountId, deckId), this, [](const std::optional<QString> &) {});
    });
}

} // namespace OstrelApp
