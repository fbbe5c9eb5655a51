/*
 * Edits a deck of content items in a window-modal dialog, with the fields on the left and a
 * preview on the right. The dialog works on m_deck and keeps m_opened as the state to compare
 * with. Field signals go through edit() or editItem(), which alter m_deck and then call redraw().
 * That method updates the fixed widgets each time but rebuilds the item cards just when
 * structureKey() differs from m_builtStructure, so typing does not destroy the field in use.
 * Upload, check and save run asynchronously, each marking itself busy in a member and returning to
 * the dialog through a callback.
 */
#include "app/pages/RichMenu/ContentDeckEditor.h"

#include "app/model/AppModel.h"
#include "app/pages/RichMenu/ActionEditor.h"
#include "app/pages/RichMenu/DeckPreview.h"
#include "app/pages/RichMenu/DeckViews.h"
#include "app/pages/RichMenu/PictureBox.h"
#include "app/ui/Callout.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FillWidget.h"
#include "app/ui/IconBadge.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/Stepper.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/richmenu/render/RichMenuColor.h"

#include <QCoro/QCoroTask>

#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// Holds a replacement for the file panel, shared by the whole process. While it is empty, upload()
// asks through PictureFiles::chooseOne().
ContentDeckEditor::OpenPanel &openPanel()
{
    static ContentDeckEditor::OpenPanel panel;
    return panel;
}

// The same arrangement for the accent colour: an empty function means QColorDialog is used.
ContentDeckEditor::ColorPanel &colorPanel()
{
    static ContentDeckEditor::ColorPanel panel;
    return panel;
}

const QString notPaired = QStringLiteral(
    "還沒開通圖片空間。到「圖文選單 › 圖片空間」開通後就能上傳；也可以用「…」貼上自己的圖片網址。");
// The most buttons an item can be given here. The caption in buttonsEditor() spells out the number
// as well, so the two have to be changed together.
constexpr int maxButtons = 3;
// Caps the uploaded pictures listed in an item's menu, so that an account with hundreds of them
// still gets a usable menu.
constexpr int listedAssets = 20;

// The wording and the size limit that go with a kind of deck. limit decides whether another item
// can be added, while limitText is merely what the header shows; the two need not agree, as a list
// stops at 200 but is shown as unlimited.
struct KindInfo
{
    QString noun;
    int limit;
    QString limitText;
    QString placeholder;
};

// A text deck has no items, so it leaves the switch and gets a limit of 0, which keeps the add
// button disabled.
KindInfo info(DeckKind kind)
{
    switch (kind) {
    case DeckKind::Carousel:
        return {QStringLiteral("卡片"), 12, QStringLiteral("12"), QStringLiteral("標題，例如：經典剪髮")};
    case DeckKind::List:
        return {QStringLiteral("項目"), 200, QStringLiteral("不限"), QStringLiteral("項目，例如：可以刷卡嗎？")};
    case DeckKind::Tabs:
        return {QStringLiteral("分頁"), 4, QStringLiteral("4"), QStringLiteral("分頁名稱，例如：飲品")};
    case DeckKind::Text:
        break;
    }
    return {QStringLiteral("項目"), 0, QStringLiteral("0"), QString()};
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Cards and buttons are edited by id: one without an id, or with the id of one
// before it (older or hand-made data), gets a new one, so that typing into a
// card changes that card. Nothing outside the deck names them.
ContentDeck withDistinctIds(ContentDeck deck)
{
    // Item ids have to differ across the deck. With the ids a, empty, a, the first stays and the
    // other two are replaced. Each id is recorded after any replacement, so later items are
    // compared with the new ids too.
    QSet<QString> items;
    for (ContentItem &item : deck.items) {
        if (item.id.isEmpty() || items.contains(item.id))
            item.id = newId();
        items.insert(item.id);
        // Button ids need to differ just within their item, because a button is always looked up
        // after its item has been found. The set therefore starts afresh for each item.
        QSet<QString> buttons;
        for (ContentButton &button : item.buttons) {
            if (button.id.isEmpty() || buttons.contains(button.id))
                button.id = newId();
            buttons.insert(button.id);
        }
    }
    return deck;
}

// Puts a caption over a widget and returns the two as one row. The content is reparented to the
// row, which then owns it, so hiding the row hides the caption along with the field; redraw() uses
// this for the page size and the accent.
QWidget *formRow(const QString &title, QWidget *content, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new TextLabel(title, 12.5, QFont::DemiBold, namedColor(NamedColor::PrimaryText), row));
    content->setParent(row);
    column->addWidget(content);
    return row;
}

// A separator one pixel thick, horizontal unless asked otherwise; the other dimension is left to
// the layout.
QWidget *divider(QWidget *parent, bool vertical = false)
{
    auto *line = new FillWidget(Theme::separator(), parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// A rounded panel of one colour holding an item's card or a button's row.
class Panel : public QWidget
{
public:
    Panel(DynamicColor fill, qreal radius, bool outline, QWidget *parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_radius(radius)
        , m_outline(outline)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget: a panel 100 wide is drawn from 0.5 to 99.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(m_outline ? QPen(Theme::border().resolve(), 1) : QPen(Qt::NoPen));
        // The colour is resolved at each paint rather than stored as a fixed one, so a repaint
        // picks up the current appearance.
        painter.setBrush(m_fill.resolve());
        painter.drawRoundedRect(r, m_radius, m_radius);
    }

private:
    DynamicColor m_fill;
    qreal m_radius;
    bool m_outline;
};

// The item's picture, 150 × 98 on the field colour; "photo" without one.
class ItemPicture : public PictureBox
{
public:
    // Starts loading as soon as it is built. An empty or invalid address loads nothing and shows
    // the icon instead. Each rebuild of the cards makes a new one, so a changed address needs no
    // update of an existing picture.
    ItemPicture(const QString &url, QWidget *parent)
        : PictureBox(parent)
    {
        setFixedSize(150, 98);
        if (!url.isEmpty() && QUrl(url).isValid()) {
            m_spinner = new Spinner(14, this);
            // Centres a 14-pixel spinner in the 150 by 98 box: (150 - 14) / 2 is 68 and (98 - 14)
            // / 2 is 42. The 22-pixel icon below sits at 64, 38 by the same sum, so a change of
            // either size means new offsets.
            m_spinner->move(68, 42);
            load(url, [this](const QPixmap &picture) {
                // A picture that cannot be had keeps the spinner, as the address leads nowhere.
                if (!picture.isNull() && m_spinner)
                    m_spinner->hide();
            });
        } else {
            auto *icon = new IconView(QStringLiteral("photo"), 22, namedColor(NamedColor::TertiaryText), this);
            icon->move(64, 38);
        }
    }

private:
    Spinner *m_spinner = nullptr;
};

} // namespace

// Static, so it affects every dialog of this kind; an empty function restores the normal file
// panel.
void ContentDeckEditor::setOpenPanel(OpenPanel panel)
{
    openPanel() = std::move(panel);
}

void ContentDeckEditor::setColorPanel(ColorPanel panel)
{
    colorPanel() = std::move(panel);
}

// Repairs the ids before m_opened is stored and then copies m_deck from it, so the new ids do not
// count as edits and hasEdits() starts out false. This depends on m_opened being declared before
// m_deck, since members are initialised in declaration order. The rest builds the header, the two
// columns and the bottom bar, and leaves the texts that depend on the deck to redraw().
ContentDeckEditor::ContentDeckEditor(AppModel &model, QString accountId, ContentDeck deck, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_accountId(std::move(accountId))
    , m_opened(withDistinctIds(std::move(deck)))
    , m_deck(m_opened)
{
    setObjectName(QStringLiteral("contentDeckEditor"));
    setWindowTitle(tr("內容組"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(minimumWidth, minimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 12, 18, 12);
    header->setSpacing(12);
    header->addWidget(new IconBadge(QStringLiteral("square.stack.3d.up.fill"), namedColor(NamedColor::Purple), 28, this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("deckName"));
    m_name->setFrame(false);
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_name->setPlaceholderText(tr("內容組名稱，例如：本月菜單"));
    m_name->setAccessibleName(tr("內容組名稱"));
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(17);
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    m_name->setText(m_deck.name);
    // textEdited reports typing by the user but not setText(), so filling the field above does not
    // count as a change.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) { edit([&](ContentDeck &d) { d.name = text; }); });
    header->addWidget(m_name, 1);
    m_kindLabel = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    header->addWidget(m_kindLabel);
    column->addLayout(header);
    column->addWidget(divider(this));

    // The columns.
    auto *columns = new QHBoxLayout;
    columns->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("deckFields"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *fields = new QWidget;
    fields->setAutoFillBackground(false);
    auto *left = new QVBoxLayout(fields);
    left->setContentsMargins(18, 18, 18, 18);
    left->setSpacing(18);

    auto *kindBox = new QWidget;
    auto *kindColumn = new QVBoxLayout(kindBox);
    kindColumn->setContentsMargins(0, 0, 0, 0);
    kindColumn->setSpacing(4);
    m_kind = new QComboBox(kindBox);
    m_kind->setObjectName(QStringLiteral("deckKind"));
    m_kind->setAccessibleName(tr("類型"));
    m_kind->setMaximumWidth(300);
    // The order must follow the numeric values of DeckKind from 0, because the handler casts the
    // index to a kind and redraw() casts the kind to an index.
    for (const DeckKind kind : {DeckKind::Text, DeckKind::Carousel, DeckKind::List, DeckKind::Tabs})
        m_kind->addItem(label(kind), int(kind));
    m_kind->setCurrentIndex(int(m_deck.kind));
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        // Changing the kind leaves the items in the deck, so switching to text and back loses none
        // of them; redraw() just hides them.
        edit([index](ContentDeck &d) { d.kind = DeckKind(index); });
    });
    kindColumn->addWidget(m_kind, 0, Qt::AlignLeft);
    m_kindHelp = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), kindBox);
    m_kindHelp->setWordWrap(true);
    kindColumn->addWidget(m_kindHelp);
    left->addWidget(formRow(tr("類型"), kindBox, fields));

    auto *textBox = new QWidget;
    auto *textColumn = new QVBoxLayout(textBox);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(6);
    m_textTitle = new TextLabel(QString(), 12.5, QFont::DemiBold, namedColor(NamedColor::PrimaryText), textBox);
    textColumn->addWidget(m_textTitle);
    m_text = new QPlainTextEdit(textBox);
    m_text->setObjectName(QStringLiteral("deckText"));
    m_text->setPlainText(m_deck.text);
    EditorStyle::apply(m_text, 60);
    // Connected after the text has been set, so loading the deck triggers nothing. textChanged can
    // also fire without a difference in the plain text, and the comparison saves a redraw then.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_text->toPlainText();
        if (text != m_deck.text)
            edit([&](ContentDeck &d) { d.text = text; });
    });
    textColumn->addWidget(m_text);
    left->addWidget(textBox);

    auto *keywordBox = new QWidget;
    auto *keywordColumn = new QVBoxLayout(keywordBox);
    keywordColumn->setContentsMargins(0, 0, 0, 0);
    keywordColumn->setSpacing(4);
    m_keywords = new TagEditor(m_deck.keywords, tr("例如：菜單，按 Enter 新增"), namedColor(NamedColor::Purple), keywordBox);
    m_keywords->setObjectName(QStringLiteral("deckKeywords"));
    connect(m_keywords, &TagEditor::tagsEdited, this,
            [this](const QStringList &tags) { edit([&](ContentDeck &d) { d.keywords = tags; }); });
    keywordColumn->addWidget(m_keywords);
    keywordColumn->addWidget(new TextLabel(tr("整則訊息完全相同才觸發，在常見問題與 AI 之前處理。"), 11, QFont::Normal,
                                           namedColor(NamedColor::SecondaryText), keywordBox));
    left->addWidget(formRow(tr("顧客打這些字也會回這組內容（選填）"), keywordBox, fields));

    auto *numbers = new QHBoxLayout;
    numbers->setSpacing(24);
    m_pageSize = new Stepper(3, 8, 1);
    m_pageSize->setObjectName(QStringLiteral("deckPageSize"));
    // The return type is written out: a concatenation is a QStringBuilder that
    // refers to its temporaries, and would be read after they are gone.
    m_pageSize->setFormatter([](double v) -> QString { return QString::number(int(v)) + QStringLiteral(" 項"); });
    connect(m_pageSize, &Stepper::valueChanged, this, [this](double v) { edit([v](ContentDeck &d) { d.pageSize = int(v); }); });
    m_pageSizeRow = formRow(tr("每頁幾項"), m_pageSize, fields);
    numbers->addWidget(m_pageSizeRow, 0, Qt::AlignTop);
    m_accent = new KitButton(QString(), KitButton::Style::Bordered);
    m_accent->setObjectName(QStringLiteral("deckAccent"));
    m_accent->setAccessibleName(tr("主色"));
    connect(m_accent, &KitButton::clicked, this, [this] {
        const QColor initial = deckAccent(m_deck);
        // Both ways of asking are brought to an optional, where nothing chosen means cancelled.
        // QColorDialog reports a cancel as an invalid colour, which the inner lambda turns into
        // nullopt.
        const std::optional<QColor> chosen = colorPanel() ? colorPanel()(this, initial) : [&]() -> std::optional<QColor> {
            const QColor c = QColorDialog::getColor(initial, this, tr("主色"));
            return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
        }();
        if (chosen)
            edit([&](ContentDeck &d) { d.accentHex = RichMenuColor::hexString(*chosen); });
    });
    m_accentRow = formRow(tr("主色"), m_accent, fields);
    numbers->addWidget(m_accentRow, 0, Qt::AlignTop);
    numbers->addStretch(1);
    left->addLayout(numbers);

    m_items = new QWidget(fields);
    m_items->setObjectName(QStringLiteral("deckItems"));
    auto *items = new QVBoxLayout(m_items);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    auto *itemsHead = new QHBoxLayout;
    m_itemsHeader = new TextLabel(QString(), 13, QFont::DemiBold, namedColor(NamedColor::PrimaryText), m_items);
    m_itemsHeader->setObjectName(QStringLiteral("deckItemsHeader"));
    itemsHead->addWidget(m_itemsHeader, 1);
    m_addItem = new KitButton(QString(), KitButton::Style::Bordered, m_items);
    m_addItem->setObjectName(QStringLiteral("addDeckItem"));
    m_addItem->setSymbol(QStringLiteral("plus"));
    m_addItem->setControlSize(KitButton::Size::Small);
    connect(m_addItem, &KitButton::clicked, this, [this] {
        // The new item gets its id at once, since its card's fields find it by that id. The id
        // also changes the structure key, which makes redraw() build the card. The limit is not
        // tested here: redraw() disables the button when the deck is full.
        edit([](ContentDeck &d) { d.items.append(ContentItem{newId(), {}, {}, {}, {}, {}}); });
    });
    itemsHead->addWidget(m_addItem);
    items->addLayout(itemsHead);
    // The cards have a layout of their own, so rebuildItems() can empty it without touching the
    // header and the add button above.
    m_itemCards = new QVBoxLayout;
    m_itemCards->setSpacing(12);
    items->addLayout(m_itemCards);
    left->addWidget(m_items);

    // This callout and the next are created empty, and redraw() shows each one just while it has
    // text. Reporting an error therefore takes a setText() followed by a redraw().
    m_uploadError = new Callout(QString(), QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange), fields);
    m_uploadError->setObjectName(QStringLiteral("deckUploadError"));
    left->addWidget(m_uploadError);
    m_saveFailure = Callout::failure(QString(), fields);
    m_saveFailure->setObjectName(QStringLiteral("deckSaveFailure"));
    left->addWidget(m_saveFailure);
    left->addStretch(1);
    scroll->setWidget(fields);
    columns->addWidget(scroll, 1);
    columns->addWidget(divider(this, true));
    auto *previewScroll = new QScrollArea(this);
    previewScroll->setFrameShape(QFrame::NoFrame);
    previewScroll->setWidgetResizable(true);
    previewScroll->setFixedWidth(previewWidth);
    previewScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preview = new DeckPreview;
    previewScroll->setWidget(m_preview);
    columns->addWidget(previewScroll);
    column->addLayout(columns, 1);
    column->addWidget(divider(this));

    // The bottom bar.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(18, 12, 18, 12);
    bar->setSpacing(10);
    m_statusIcon = new IconView(QString(), 13, namedColor(NamedColor::Orange), this);
    m_statusIcon->setObjectName(QStringLiteral("deckStatusIcon"));
    bar->addWidget(m_statusIcon, 0, Qt::AlignVCenter);
    m_status = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::Orange), this);
    m_status->setObjectName(QStringLiteral("deckStatus"));
    m_status->setWordWrap(true);
    // At most three lines: a check that fails lists every issue, one a line.
    m_status->setMaximumHeight(QFontMetrics(m_status->font()).lineSpacing() * 3 + 2);
    bar->addWidget(m_status, 1);
    m_check = new KitButton(tr("用 LINE 檢查格式"), KitButton::Style::Bordered, this);
    m_check->setObjectName(QStringLiteral("checkDeck"));
    // Fixes the least width while the title is still there, because redraw() clears the title
    // during a check and the button would otherwise shrink.
    m_check->setMinimumWidth(m_check->sizeHint().width());
    m_checkSpinner = new Spinner(12, m_check);
    m_checkSpinner->setObjectName(QStringLiteral("checkingSpinner"));
    m_checkSpinner->hide();
    connect(m_check, &KitButton::clicked, this, &ContentDeckEditor::check);
    bar->addWidget(m_check);
    m_cancel = new KitButton(tr("取消"), KitButton::Style::Bordered, this);
    m_cancel->setObjectName(QStringLiteral("cancelDeck"));
    // Goes through the overridden reject(), as the Escape key does, so both ask before dropping
    // unsaved edits.
    connect(m_cancel, &KitButton::clicked, this, &ContentDeckEditor::reject);
    bar->addWidget(m_cancel);
    m_save = new KitButton(tr("儲存"), KitButton::Style::Prominent, this);
    m_save->setObjectName(QStringLiteral("saveDeck"));
    m_save->setTint(Theme::line());
    connect(m_save, &KitButton::clicked, this, &ContentDeckEditor::save);
    bar->addWidget(m_save);
    column->addLayout(bar);

    // Uploaded pictures belong to the account and not to the deck, so other accounts and other
    // aspects are ignored here.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        // The uploaded pictures the "…" menus offer.
        if (accountId == m_accountId && (aspects & AccountRuntime::Aspect::RichMenus)) {
            // The structure key says nothing about the picture list, so it would not notice the
            // news. Clearing the stored key forces a rebuild: a real key holds at least two bars
            // and can never equal an empty string.
            m_builtStructure.clear();
            redraw();
        }
    });
    // Comes last, as redraw() uses the widgets made above without checking for null.
    redraw();
}

void ContentDeckEditor::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Theme::card().resolve());
}

// The way to change the deck as a whole: apply the change, then bring the widgets into line. The
// change runs before this returns, so callers can capture local variables by reference.
void ContentDeckEditor::edit(const std::function<void(ContentDeck &)> &change)
{
    change(m_deck);
    redraw();
}

// Compares contents rather than remembering that something was touched, so text typed and then
// taken out again leaves the dialog free to close without a question.
bool ContentDeckEditor::hasEdits() const
{
    return m_deck != m_opened;
}

bool ContentDeckEditor::saveEdits()
{
    // The save runs off the GUI thread: the sheet closes once it is stored, so
    // whatever asked stays where it is and the user goes on from there.
    save();
    return false;
}

// Calls the base class directly, since the override below would see the edits and ask once more.
void ContentDeckEditor::discardEdits()
{
    QDialog::reject();
}

// Closes at once when nothing has changed; otherwise the dialog stays open until the question is
// answered.
void ContentDeckEditor::reject()
{
    if (!hasEdits()) {
        QDialog::reject();
        return;
    }
    // The answer comes through a callback, by which time the dialog may have been deleted. The
    // guarded pointer turns that case into nothing.
    QPointer<ContentDeckEditor> self(this);
    ConfirmDialog::ask(this, {tr("放棄修改？"), tr("這組內容的修改還沒儲存。"), tr("放棄修改"), true}, [self] {
        if (self)
            self->discardEdits();
    });
}

// Sums up what decides which widgets the cards need: the kind, the item being uploaded, and the
// ids, picture addresses and button ids in order. Kind 1 with no upload and an item a with picture
// u and buttons x and y gives "1||a:u:x,y,;". Titles, bodies, tags and actions are left out on
// purpose: with them in the key, each keystroke would rebuild the cards and take the focus from
// the field being typed in.
QString ContentDeckEditor::structureKey() const
{
    QString key = QString::number(int(m_deck.kind)) + u'|' + m_uploadingItem.value_or(QString()) + u'|';
    for (const ContentItem &item : m_deck.items) {
        key += item.id + u':' + item.imageURL + u':';
        for (const ContentButton &button : item.buttons)
            key += button.id + u',';
        key += u';';
    }
    return key;
}

// Brings the widgets into line with m_deck and the busy flags, and can be called at any time after
// construction. It writes nothing to the deck, so it can follow any edit without causing another.
void ContentDeckEditor::redraw()
{
    const DeckKind kind = m_deck.kind;
    const bool text = kind == DeckKind::Text;
    m_kindLabel->setText(label(kind));
    if (m_kind->currentIndex() != int(kind))
        m_kind->setCurrentIndex(int(kind));
    m_kindHelp->setText(help(kind));
    m_textTitle->setText(text ? tr("回覆文字") : tr("開頭說明（選填）"));
    // A text deck's reply is the whole answer; the other kinds' opening line is short.
    m_text->setMinimumHeight(text ? 160 : 60);
    m_text->setMaximumHeight(text ? 320 : 110);
    m_pageSizeRow->setVisible(kind == DeckKind::List);
    {
        // Shown held to 3…8; the stored size stays as it is until the user steps.
        const QSignalBlocker quiet(m_pageSize);
        // Setting the value would otherwise send valueChanged, and the handler would write the
        // clamped number to the deck. A stored 12 is shown as 8 and stays 12.
        m_pageSize->setValue(std::clamp(m_deck.pageSize, 3, 8));
    }
    m_accentRow->setVisible(!text);
    const QColor accent = deckAccent(m_deck);
    m_accent->setText(RichMenuColor::hexString(accent));
    m_accent->setLabelColor(accent);
    m_items->setVisible(!text);
    const KindInfo k = info(kind);
    // Joins the noun, the count and the limit text, so a carousel of 5 reads 卡片（5／12）.
    m_itemsHeader->setText(k.noun + tr("（") + QString::number(m_deck.items.size()) + tr("／") + k.limitText + tr("）"));
    m_addItem->setText(tr("新增") + k.noun);
    // Keeps the deck within its limit when adding. A deck that already holds more keeps its items
    // and merely gets no new ones.
    m_addItem->setEnabled(m_deck.items.size() < k.limit);
    // Rebuilds when the cards on screen no longer match the deck's structure, or when
    // m_builtStructure was cleared to ask for it.
    if (structureKey() != m_builtStructure)
        rebuildItems();
    m_uploadError->setVisible(!m_uploadError->text().isEmpty());
    m_saveFailure->setVisible(!m_saveFailure->text().isEmpty());

    // The status line: the last check, else the first issue.
    const QStringList issues = m_deck.issues();
    // The flag in the pair tells a passed check from a failed one and picks the colour and the
    // symbol; the text is shown as it is. Without a result, the deck's own issues are used, one at
    // a time.
    if (m_checkResult) {
        const DynamicColor tone = m_checkResult->second ? Theme::line() : namedColor(NamedColor::Orange);
        m_status->setText(m_checkResult->first);
        m_status->setColor(tone);
        m_statusIcon->setSymbol(m_checkResult->second ? QStringLiteral("checkmark.circle.fill")
                                                      : QStringLiteral("exclamationmark.triangle.fill"));
        m_statusIcon->setColor(tone);
    } else if (!issues.isEmpty()) {
        m_status->setText(issues.first());
        m_status->setColor(namedColor(NamedColor::Orange));
        m_statusIcon->setSymbol(QStringLiteral("exclamationmark.circle"));
        m_statusIcon->setColor(namedColor(NamedColor::Orange));
    } else {
        // An empty text also hides the icon, whose visibility below depends on the text alone.
        m_status->setText(QString());
    }
    m_statusIcon->setVisible(!m_status->text().isEmpty());
    m_check->setEnabled(!m_checking);
    // While LINE is asked the title gives way to the busy mark, the button keeping its size.
    m_check->setText(m_checking ? QString() : tr("用 LINE 檢查格式"));
    m_checkSpinner->setVisible(m_checking);
    // Centres the spinner by hand, as it is a plain child of the button and in no layout. The
    // position is worked out on each redraw, so it follows the button's current size.
    m_checkSpinner->move((m_check->width() - m_checkSpinner->width()) / 2,
                         (m_check->QWidget::height() - m_checkSpinner->height()) / 2);
    // A name made of spaces counts as none. The button is also off while a save is running, so the
    // same deck is not sent twice.
    m_save->setEnabled(!m_deck.name.trimmed().isEmpty() && !m_saving);
    m_preview->setDeck(m_deck);
}

// Throws the cards away and builds one per item in deck order. Focus and cursor in the old cards
// are lost, which is why redraw() calls this just for a change of structure.
void ContentDeckEditor::rebuildItems()
{
    // Records the structure that is about to be built, so the next redraw() leaves the new cards
    // alone.
    m_builtStructure = structureKey();
    for (QWidget *card : std::as_const(m_cards)) {
        // The call often comes from a button inside one of these cards, so deleting the card here
        // would destroy the sender in the middle of its own signal. It is hidden now and deleted
        // once control is back in the event loop.
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    // takeAt() gives up the layout item, which must be deleted by the caller. Deleting it does not
    // delete the card, which the loop above has already dealt with.
    while (m_itemCards->count() > 0)
        delete m_itemCards->takeAt(0);
    for (int i = 0; i < m_deck.items.size(); ++i) {
        QWidget *card = itemCard(m_deck.items.at(i), i);
        // Keyed by id, which needs distinct ids: with two alike, the second card would replace the
        // first here, and a later rebuild would leave the first on screen.
        m_cards.insert(m_deck.items.at(i).id, card);
        m_itemCards->addWidget(card);
    }
}

// Applies a change to the item with this id and redraws. An id that is no longer in the deck
// changes nothing, which matters for an upload that ends after its item was deleted. Pass
// structural when the card itself has to be rebuilt, as for a new picture or button; pass false
// for typing, so that the field keeps its focus.
void ContentDeckEditor::editItem(const QString &itemId, const std::function<void(ContentItem &)> &change, bool structural)
{
    for (ContentItem &item : m_deck.items) {
        if (item.id == itemId) {
            change(item);
            break;
        }
    }
    // An empty stored key makes redraw() rebuild even if the new key equals the old one, as when
    // the same address is chosen again.
    if (structural)
        m_builtStructure.clear();
    redraw();
}

// Builds the card of one item from its present values. The card is not updated afterwards: its
// fields write to the deck by id, and a change of structure replaces the card with a new one.
QWidget *ContentDeckEditor::itemCard(const ContentItem &item, int position)
{
    const KindInfo k = info(m_deck.kind);
    auto *card = new Panel(Theme::card(), 10, true, m_items);
    card->setObjectName(QStringLiteral("deckItem"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    // The handlers run long after this method has returned, when the reference to the item may no
    // longer be valid, so they capture a copy of the id.
    const QString id = item.id;

    auto *head = new QHBoxLayout;
    head->addWidget(new TextLabel(k.noun + u' ' + QString::number(position + 1), 12, QFont::DemiBold,
                                  namedColor(NamedColor::SecondaryText), card),
                    1);
    // Creates a symbol button at the end of the card's head row. The name is what assistive tools
    // read out, as the button has no text. It captures local variables by reference and must not
    // be kept beyond this method.
    const auto iconButton = [&](const QString &symbol, const QString &name, const QString &objectName) {
        auto *b = new KitButton(QString(), KitButton::Style::Borderless, card);
        b->setSymbol(symbol);
        b->setAccessibleName(name);
        b->setObjectName(objectName);
        head->addWidget(b);
        return b;
    };
    KitButton *up = iconButton(QStringLiteral("chevron.up"), tr("上移"), QStringLiteral("moveItemUp"));
    up->setEnabled(position > 0);
    // Capturing the position is sound because a change of order alters the structure key, and the
    // cards are then rebuilt with new positions.
    connect(up, &KitButton::clicked, this, [this, position] { move(position, -1); });
    KitButton *down = iconButton(QStringLiteral("chevron.down"), tr("下移"), QStringLiteral("moveItemDown"));
    down->setEnabled(position + 1 < m_deck.items.size());
    connect(down, &KitButton::clicked, this, [this, position] { move(position, +1); });
    KitButton *trash = iconButton(QStringLiteral("trash"), tr("刪除") + k.noun, QStringLiteral("deleteItem"));
    trash->setLabelColor(namedColor(NamedColor::Red));
    connect(trash, &KitButton::clicked, this, [this, id] {
        // Removing the item changes the key, so the cards after it are rebuilt with numbers one
        // lower.
        edit([&](ContentDeck &d) { d.items.removeIf([&](const ContentItem &each) { return each.id == id; }); });
    });
    column->addLayout(head);

    auto *title = new QLineEdit(item.title, card);
    title->setObjectName(QStringLiteral("itemTitle"));
    title->setPlaceholderText(k.placeholder);
    FieldStyle::apply(title);
    connect(title, &QLineEdit::textEdited, this,
            [this, id](const QString &text) { editItem(id, [&](ContentItem &i) { i.title = text; }, false); });
    column->addWidget(title);

    // Makes the body field for both card layouts, which differ in its least height. The text goes
    // in through the constructor, before the signal is connected, so building a card does not
    // count as an edit.
    const auto bodyEditor = [&](int minHeight) {
        auto *body = new QPlainTextEdit(item.body, card);
        body->setObjectName(QStringLiteral("itemBody"));
        EditorStyle::apply(body, minHeight);
        // A card's text is a few lines: the editor grows no taller than about twice its least height.
        body->setMaximumHeight(minHeight * 2);
        connect(body, &QPlainTextEdit::textChanged, this, [this, id, body] {
            const QString text = body->toPlainText();
            editItem(id, [&](ContentItem &i) { i.body = text; }, false);
        });
        return body;
    };
    // A list item consists of a title and a reply, so its card ends here. Tag, picture and buttons
    // already stored in the item stay in the deck, unseen, and show again under a kind that uses
    // them.
    if (m_deck.kind == DeckKind::List) {
        column->addWidget(bodyEditor(60));
        column->addWidget(new TextLabel(tr("顧客點這個項目時回覆的內容"), 11, QFont::Normal,
                                        namedColor(NamedColor::SecondaryText), card));
        return card;
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *tag = new QLineEdit(item.tag, card);
    tag->setObjectName(QStringLiteral("itemTag"));
    tag->setPlaceholderText(tr("價格或標籤（選填），例如：600 元起"));
    FieldStyle::apply(tag);
    connect(tag, &QLineEdit::textEdited, this,
            [this, id](const QString &text) { editItem(id, [&](ContentItem &i) { i.tag = text; }, false); });
    texts->addWidget(tag);
    texts->addWidget(bodyEditor(56));
    row->addLayout(texts, 1);
    row->addWidget(imageField(item, card), 0, Qt::AlignTop);
    column->addLayout(row);
    column->addWidget(buttonsEditor(item, card));
    return card;
}

// Builds the picture, the upload button and the menu of other sources for one item. What it shows
// is settled at this moment; a new picture or the start or end of an upload comes with a rebuild.
QWidget *ContentDeckEditor::imageField(const ContentItem &item, QWidget *parent)
{
    auto *field = new QWidget(parent);
    field->setObjectName(QStringLiteral("itemImage"));
    auto *column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new ItemPicture(item.imageURL, field), 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    const QString id = item.id;
    // Compares an optional with an id: while nothing is being uploaded the optional is empty and
    // equals no id.
    const bool uploadingThis = m_uploadingItem == id;
    auto *upload = new KitButton(tr("上傳圖片"), KitButton::Style::Bordered, field);
    upload->setObjectName(QStringLiteral("uploadItemImage"));
    upload->setControlSize(KitButton::Size::Small);
    // Taken while the title is still there, so the button keeps its width when the spinner
    // replaces the text, and the centring below has a width to work with.
    upload->setMinimumWidth(upload->sizeHint().width());
    // One upload runs at a time, so the button is off on each card and not just on the one that is
    // busy. The cards follow because the uploading item is part of the structure key.
    upload->setEnabled(!m_uploadingItem);
    if (uploadingThis) {
        // The item whose picture goes up shows the busy mark in place of the title.
        upload->setText(QString());
        upload->setAccessibleName(tr("上傳中"));
        auto *busy = new Spinner(10, upload);
        busy->setObjectName(QStringLiteral("uploadingSpinner"));
        busy->move((upload->minimumWidth() - busy->sizeHint().width()) / 2,
                   (upload->sizeHint().height() - busy->sizeHint().height()) / 2);
    }
    // The local variable upload hides the method of the same name, hence the explicit this.
    connect(upload, &KitButton::clicked, this, [this, id] { this->upload(id); });
    row->addWidget(upload);
    auto *more = new KitButton(QStringLiteral("…"), KitButton::Style::Borderless, field);
    more->setObjectName(QStringLiteral("itemImageMenu"));
    more->setAccessibleName(tr("圖片的其他選項"));
    auto *menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("itemImageActions"));
    // The runtime can be null, for instance when the account has gone; the menu then simply lacks
    // this section.
    if (const AccountRuntime *rt = m_model.runtime(m_accountId); rt && !rt->mediaAssets().isEmpty()) {
        menu->addSection(tr("已上傳的圖片"));
        for (qsizetype i = 0; i < rt->mediaAssets().size() && i < listedAssets; ++i) {
            const MediaAsset &asset = rt->mediaAssets().at(i);
            // The last part of the key serves as a short name, so shop/menu/a.jpg is listed as
            // a.jpg. Empty parts are skipped, and a key with no parts left falls back to the
            // address.
            const QStringList parts = asset.key.split(u'/', Qt::SkipEmptyParts);
            // Copied, because the asset list may have changed by the time the user picks an entry.
            const QString url = asset.url;
            QAction *choose = menu->addAction(parts.isEmpty() ? asset.url : parts.last());
            connect(choose, &QAction::triggered, this, [this, id, url] { chooseImage(id, url); });
        }
    }
    QAction *paste = menu->addAction(tr("貼上自己的圖片網址"));
    paste->setObjectName(QStringLiteral("pasteImage"));
    // The clipboard is read when the entry is chosen, not when the menu is built, so it gives what
    // the user copied last.
    connect(paste, &QAction::triggered, this, [this, id] { pasteImage(id, QGuiApplication::clipboard()->text()); });
    if (!item.imageURL.isEmpty()) {
        QAction *remove = menu->addAction(tr("移除圖片"));
        remove->setObjectName(QStringLiteral("removeImage"));
        // Removing is the same as choosing an empty address; the rebuilt card then shows the
        // placeholder and no longer offers this entry.
        connect(remove, &QAction::triggered, this, [this, id] { chooseImage(id, QString()); });
    }
    connect(more, &KitButton::clicked, menu, [menu, more] { menu->popup(more->mapToGlobal(QPoint(0, more->QWidget::height()))); });
    row->addWidget(more);
    column->addLayout(row);
    return field;
}

// Lists an item's buttons, each with a title and an action editor. Adding or removing one is a
// structural change and rebuilds the cards, while typing in a row alters just the stored button.
QWidget *ContentDeckEditor::buttonsEditor(const ContentItem &item, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("itemButtons"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(new TextLabel(tr("按鈕（最多 3 顆）"), 12, QFont::DemiBold, namedColor(NamedColor::PrimaryText), box), 1);
    const QString id = item.id;
    auto *add = new KitButton(tr("新增按鈕"), KitButton::Style::Bordered, box);
    add->setObjectName(QStringLiteral("addItemButton"));
    add->setSymbol(QStringLiteral("plus"));
    add->setControlSize(KitButton::Size::Small);
    // The limit is enforced by disabling this button. Adding and removing both rebuild the card,
    // which sets the state afresh.
    add->setEnabled(item.buttons.size() < maxButtons);
    connect(add, &KitButton::clicked, this, [this, id] {
        editItem(
            id,
            [](ContentItem &i) {
                // A new button starts as a complete booking button rather than an empty one, so it
                // has a title and an action from the start.
                RichMenuAction action;
                action.kind = RichMenuActionKind::Booking;
                i.buttons.append(ContentButton{newId(), QStringLiteral("立即預約"), action});
            },
            true);
    });
    head->addWidget(add);
    column->addLayout(head);
    for (const ContentButton &button : item.buttons) {
        auto *row = new Panel(Theme::field().withOpacity(0.6), 8, false, box);
        row->setObjectName(QStringLiteral("itemButton"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);
        // Handlers find a button through two ids, first the item's and then its own, as button ids
        // are distinct just within one item.
        const QString buttonId = button.id;
        auto *title = new QLineEdit(button.title, row);
        title->setObjectName(QStringLiteral("buttonTitle"));
        title->setPlaceholderText(tr("按鈕文字"));
        title->setFixedWidth(130);
        FieldStyle::apply(title);
        connect(title, &QLineEdit::textEdited, this, [this, id, buttonId](const QString &text) {
            editItem(
                id,
                [&](ContentItem &i) {
                    for (ContentButton &b : i.buttons) {
                        if (b.id == buttonId)
                            b.title = text;
                    }
                },
                false);
        });
        line->addWidget(title, 0, Qt::AlignTop);
        // Offers the six kinds of action listed here, a choice made for buttons in a deck and
        // separate from the list an area of the menu gets.
        auto *action = new ActionEditor(
            m_model, m_accountId, false,
            {RichMenuActionKind::Reply, RichMenuActionKind::Uri, RichMenuActionKind::Booking, RichMenuActionKind::Quote,
             RichMenuActionKind::Message, RichMenuActionKind::Handoff},
            row);
        // Set before the signal is connected, so filling in the stored action cannot come back as
        // an edit. No menu design belongs to a deck, hence nullopt.
        action->setAction(button.action, std::nullopt);
        connect(action, &ActionEditor::actionEdited, this, [this, id, buttonId](const RichMenuAction &edited) {
            editItem(
                id,
                [&](ContentItem &i) {
                    for (ContentButton &b : i.buttons) {
                        if (b.id == buttonId)
                            b.action = edited;
                    }
                },
                false);
        });
        line->addWidget(action, 1);
        auto *remove = new KitButton(QString(), KitButton::Style::Borderless, row);
        remove->setObjectName(QStringLiteral("removeItemButton"));
        remove->setSymbol(QStringLiteral("minus.circle"));
        remove->setLabelColor(namedColor(NamedColor::Red));
        remove->setAccessibleName(tr("移除按鈕"));
        connect(remove, &KitButton::clicked, this, [this, id, buttonId] {
            editItem(
                id, [&](ContentItem &i) { i.buttons.removeIf([&](const ContentButton &b) { return b.id == buttonId; }); },
                true);
        });
        line->addWidget(remove, 0, Qt::AlignTop);
        column->addWidget(row);
    }
    return box;
}

// Swaps an item with its neighbour. Both ends are checked here too, although the buttons at the
// ends are disabled: index 0 with offset -1 gives -1 and nothing happens. The new order changes
// the structure key, so redraw() renumbers the cards.
void ContentDeckEditor::move(int index, int offset)
{
    const int target = index + offset;
    if (target < 0 || target >= m_deck.items.size() || index < 0 || index >= m_deck.items.size())
        return;
    edit([&](ContentDeck &d) { d.items.swapItemsAt(index, target); });
}

// Sets the picture address of an item; an empty one removes the picture. Structural, so that a new
// ItemPicture loads it.
void ContentDeckEditor::chooseImage(const QString &itemId, const QString &url)
{
    editItem(itemId, [&](ContentItem &i) { i.imageURL = url; }, true);
}

void ContentDeckEditor::pasteImage(const QString &itemId, const QString &text)
{
    if (text.isEmpty() || !text.toLower().startsWith(QStringLiteral("https://")))
        return;
    chooseImage(itemId, text.trimmed());
}

// Runs in three steps: read the credential, let the user choose a file, then send it. The outcome
// goes to the item by id, so items may be moved or edited in the meantime. A missing store id or
// credential ends it before the file panel opens.
void ContentDeckEditor::upload(const QString &itemId)
{
    if (m_uploadingItem)
        return;
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt)
        return;
    // Paired: a store id and a credential in the keyring, read off the GUI thread.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, itemId] {
        // Deleted later and not at once, as this is the watcher's own signal and its result is
        // still read below.
        watcher->deleteLater();
        // Fetched again instead of capturing rt, because the account may have been removed while
        // the credential was being read.
        const AccountRuntime *now = m_model.runtime(m_accountId);
        if (!now || now->settings().media.storeId.isEmpty() || !watcher->result()) {
            m_uploadError->setText(notPaired);
            redraw();
            return;
        }
        const QString path = openPanel() ? openPanel()(this) : PictureFiles::chooseOne(this);
        // An empty path means the user cancelled the panel; nothing has been marked as uploading
        // yet, so there is nothing to undo.
        if (path.isEmpty())
            return;
        // Set once there is a file to send. From here until the callback resets it, further
        // uploads are refused and the item's card shows the spinner.
        m_uploadingItem = itemId;
        m_uploadError->setText(QString());
        redraw();
        // With this dialog as the context, the callback is not run if the dialog has been
        // destroyed by then.
        QCoro::connect(m_model.uploadMediaImage(path, m_accountId), this, [this, itemId](const Expected<QString, MediaError> &uploaded) {
            m_uploadingItem.reset();
            if (uploaded) {
                // Stores the address the upload returned. If the item was deleted while the
                // picture was on its way, editItem() finds no match and just redraws.
                editItem(itemId, [&](ContentItem &i) { i.imageURL = *uploaded; }, true);
                return;
            }
            m_uploadError->setText(tr("上傳失敗：") + uploaded.error().message);
            m_builtStructure.clear();
            redraw();
        });
    });
    // The future is set after the signal is connected, so a read that finishes at once is not
    // missed.
    watcher->setFuture(rt->keychain().getAsync(KeychainStore::Key::MediaCredential));
}

// Has LINE validate the deck as it stands, saved or not. No value in the answer means it passed;
// otherwise the value is the text to show. Either way the result is kept in m_checkResult for the
// status line.
void ContentDeckEditor::check()
{
    if (m_checking)
        return;
    m_checking = true;
    redraw();
    QCoro::connect(m_model.validateContentDeck(m_deck), this, [this](const std::optional<QString> &failure) {
        m_checking = false;
        m_checkResult = failure ? std::pair{*failure, false} : std::pair{tr("LINE 檢查通過"), true};
        redraw();
    });
}

// Stores the deck and closes the dialog once that has worked. On failure the dialog stays open
// with the edits intact and the message shown, so the user can try again.
void ContentDeckEditor::save()
{
    // Repeats the conditions of the save button, since saveEdits() calls this directly and a
    // disabled button does not stop it.
    if (m_saving || m_deck.name.trimmed().isEmpty())
        return;
    m_saving = true;
    redraw();
    QCoro::connect(m_model.saveContentDeck(m_accountId, m_deck), this, [this](const std::optional<QString> &failure) {
        m_saving = false;
        if (failure) {
            m_saveFailure->setText(*failure);
            redraw();
            return;
        }
        // No failure text means the deck is stored. accept() closes without the question about
        // unsaved edits, which reject() would still ask because m_opened holds the old deck.
        QDialog::accept();
    });
}

} // namespace OstrelApp
