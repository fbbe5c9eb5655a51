/*
 * Plays through a rich menu on a drawn phone. The constructor stacks chat header, conversation,
 * menu panel and chat bar, and asks for an image of each tab; the images arrive later and are kept
 * by tab index. A press on the panel becomes a point in unit coordinates for tap(), which lets
 * previewTap() decide the outcome, then switches the tab, appends rows to the conversation, or
 * does neither. The panel holds no state: it reads the sheet's tab and images at every paint, so
 * whoever changes those must call update() on it.
 */
#include "app/pages/RichMenu/RichMenuPreviewSheet.h"

#include "app/model/AppModel.h"
#include "app/pages/RichMenu/DeckViews.h"
#include "app/pages/RichMenu/RichMenuThumbnails.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "core/line/FlexBuilder.h"
#include "core/richmenu/RichMenuSize.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QColor headerColor(0x2F, 0x3B, 0x4C);
const QColor chatColor(0x8C, 0xAB, 0xD9);
const QColor customerBubble(0x85, 0xE2, 0x7B);
// Used both to place the screen inside the phone and to cut the bezel's opening; the two fit only
// while they share this value.
constexpr int frameInset = 7;

// The phone's body: black at 85 % around a screen with rounded corners, drawn
// over the screen's children so their corners are rounded too.
class PhoneBezel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The outer radius 31 less the inset of 7 gives the inner radius 24, so the frame is equally
    // thick around the corners.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()), 31, 31);
        const QRectF inner = QRectF(rect()).adjusted(frameInset, frameInset, -frameInset, -frameInset);
        QPainterPath screen;
        screen.addRoundedRect(inner, 24, 24);
        // The screen's square corners under the frame take the sheet's colour first.
        QPainterPath corners;
        corners.addRect(inner);
        // Opaque on purpose: the frame painted next lets 15 % through, and the square corners of
        // the header and chat bar would otherwise be seen in it.
        painter.fillPath(corners.subtracted(screen), palette().color(QPalette::Window));
        // int(0.85 * 255) is an alpha of 216. The rounded screen is cut out of the path, so the
        // children inside it stay untouched.
        painter.fillPath(ring.subtracted(screen), QColor(0, 0, 0, int(0.85 * 255)));
    }
};

// Paints its whole area in one fixed colour, whatever the palette, for the parts of the phone that
// keep the same look in light and dark.
class Fill : public QWidget
{
public:
    Fill(const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// The customer's own message, at the right edge.
class CustomerBubble : public QWidget
{
public:
    CustomerBubble(const QString &text, QWidget *parent)
        : QWidget(parent)
    {
        setMaximumWidth(ChatBubble::maxWidth);
        // Maximum makes the size hint the upper limit, so a short message keeps a narrow bubble; a
        // long one wraps at the maximum width set above.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 7, 12, 7);
        auto *label = new TextLabel(text, 12.5, QFont::Normal, QColor(Qt::black), this);
        label->setWordWrap(true);
        // The text comes from the design, so anything in it that looks like markup is shown as
        // typed.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(customerBubble);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

} // namespace

// The menu image of the tab shown, stretched over the panel; a press anywhere is a tap.
class PreviewMenuPanel : public QWidget
{
public:
    // The sheet is held by reference and must outlive the panel, which holds because the panel
    // sits in the sheet's own widget tree.
    PreviewMenuPanel(RichMenuPreviewSheet &sheet, QWidget *parent)
        : QWidget(parent)
        , m_sheet(sheet)
    {
        setObjectName(QStringLiteral("previewMenuPanel"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // value() gives a null image for a tab whose drawing has not arrived; the placeholder
        // below is painted until the sheet calls update().
        const QImage image = m_sheet.images().value(m_sheet.tab());
        if (image.isNull()) {
            QColor gray = namedColor(NamedColor::Gray).resolve(false);
            gray.setAlphaF(0.2);
            // White goes first because the gray over it is only 20 % opaque and would let the
            // background through.
            painter.fillRect(rect(), QColor(Qt::white));
            painter.fillRect(rect(), gray);
            return;
        }
        painter.drawImage(QRectF(rect()), image);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // The size check also guards the divisions below against zero.
        if (event->button() != Qt::LeftButton || width() <= 0 || height() <= 0)
            return;
        const QPointF at = event->position();
        // Scaled to 0..1 in each direction, so areas do not depend on the panel's size: a press at
        // (90, 81) on a 360 × 243 panel is (0.25, 0.33).
        m_sheet.tap(QPointF(at.x() / width(), at.y() / height()));
    }

private:
    RichMenuPreviewSheet &m_sheet;
};

// The starting tab is forced into range: with three tabs a default of 5 becomes 2 and -1 becomes
// 0, and a design without tabs gives 0, which previewTap() answers with nothing. The tab and
// expanded state are read from m_design, since the parameter has been moved from, so m_design must
// stay declared before them.
RichMenuPreviewSheet::RichMenuPreviewSheet(AppModel &model, QString accountId, RichMenuDesign design, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_accountId(std::move(accountId))
    , m_design(std::move(design))
    , m_tab(std::max(0, std::min(m_design.defaultTab, int(m_design.tabs.size()) - 1)))
    , m_expanded(m_design.selectedByDefault)
{
    setObjectName(QStringLiteral("richMenuPreviewSheet"));
    setWindowTitle(tr("手機預覽"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    // May be null when the account has no runtime; the title, the image folder and tap() each have
    // a fallback for that.
    const AccountRuntime *rt = m_model.runtime(m_accountId);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *header = new QHBoxLayout;
    header->addWidget(new TextLabel(tr("手機預覽"), 16, QFont::Bold, namedColor(NamedColor::PrimaryText), this));
    header->addStretch(1);
    auto *close = new KitButton(tr("關閉"), KitButton::Style::Bordered, this);
    close->setObjectName(QStringLiteral("closePreview"));
    connect(close, &KitButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    auto *phone = new QWidget(this);
    phone->setFixedSize(phoneWidth + 2 * frameInset, phoneHeight + 2 * frameInset);
    auto *screen = new QWidget(phone);
    screen->setGeometry(frameInset, frameInset, phoneWidth, phoneHeight);
    auto *screenColumn = new QVBoxLayout(screen);
    screenColumn->setContentsMargins(0, 0, 0, 0);
    screenColumn->setSpacing(0);

    auto *chatHeader = new Fill(headerColor, screen);
    chatHeader->setFixedHeight(44);
    auto *headerRow = new QHBoxLayout(chatHeader);
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(new IconView(QStringLiteral("chevron.left"), 14, QColor(Qt::white), chatHeader));
    // The shop name from the settings wins; the account's name stands in when it is empty, and
    // without a runtime the title stays empty.
    QString shop = rt ? rt->settings().shop.name : QString();
    if (shop.isEmpty() && rt)
        shop = rt->account().name;
    m_title = new TextLabel(shop, 14, QFont::DemiBold, QColor(Qt::white), chatHeader);
    m_title->setObjectName(QStringLiteral("previewChatTitle"));
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    screenColumn->addWidget(chatHeader);

    m_scroll = new QScrollArea(screen);
    m_scroll->setObjectName(QStringLiteral("previewConversation"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget() below makes the scroll area its owner.
    m_rows = new Fill(chatColor, nullptr);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(10, 10, 10, 10);
    m_rowsLayout->setSpacing(8);
    m_hint = new TextLabel(tr("點下方選單試試看"), 11, QFont::Normal, QColor(0x3C, 0x3C, 0x43, 0x99), m_rows);
    m_hint->setObjectName(QStringLiteral("previewHint"));
    m_hint->setAlignment(Qt::AlignHCenter);
    m_rowsLayout->addSpacing(20);
    m_rowsLayout->addWidget(m_hint);
    // Must remain the last item of this layout: it keeps the rows at the top, and addRow() inserts
    // just before it.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rows);
    screenColumn->addWidget(m_scroll, 1);

    m_panel = new PreviewMenuPanel(*this, screen);
    // Rounded to whole pixels: 360 × 1686 / 2500 = 242.78 becomes 243.
    m_panel->setFixedSize(phoneWidth, int(std::lround(panelHeight())));
    screenColumn->addWidget(m_panel);

    auto *barFill = new Fill(QColor(Qt::white), screen);
    barFill->setFixedHeight(40);
    auto *barRow = new QHBoxLayout(barFill);
    barRow->setContentsMargins(0, 0, 0, 0);
    // Created without text; redrawBar(), reached through setExpanded() at the end, fills in text
    // and symbol.
    m_bar = new KitButton(QString(), KitButton::Style::Plain, barFill);
    m_bar->setObjectName(QStringLiteral("previewChatBar"));
    m_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_bar->setLabelColor(QColor(Qt::black));
    m_bar->setLabelFont(KitFont::font(12.5, QFont::Medium));
    m_bar->setSymbolSize(10);
    connect(m_bar, &KitButton::clicked, this, [this] { setExpanded(!m_expanded); });
    barRow->addWidget(m_bar);
    screenColumn->addWidget(barFill);
    // Created after the screen, so it lies on top of it and can cover the corners.
    auto *bezel = new PhoneBezel(phone);
    bezel->setGeometry(phone->rect());
    // Without this the bezel, which covers the whole phone, would take the presses meant for the
    // menu and the chat bar.
    bezel->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(phone, 0, Qt::AlignHCenter);

    auto *caption = new TextLabel(tr("點選單上的按鈕，看看顧客會收到什麼。「開啟網址」只顯示要開的網址，不會真的開啟。"), 11.5,
                                  QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    caption->setWordWrap(true);
    column->addWidget(caption);
    column->addStretch(1);

    // Applies the design's initial state. It uses both the panel and the bar, so it has to come
    // after they are built.
    setExpanded(m_expanded);
    // Every tab once, one after another, off the GUI thread.
    const QString photoDir = rt ? rt->richMenuDir() : QString();
    for (int i = 0; i < m_design.tabs.size(); ++i) {
        // Owned by the sheet, so results that arrive after the sheet is destroyed are dropped.
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, i] {
            // Images may arrive while another tab is shown, so each is filed under its own index
            // and the panel picks the one it needs.
            m_images.insert(i, watcher->result());
            watcher->deleteLater();
            m_panel->update();
        });
        // The width is asked for in pixels: 2500 × 0.3 = 750. The future is set after the
        // connection, so that a result that is ready early is not missed.
        watcher->setFuture(RichMenuThumbnails::request(m_design, i, int(Ostrel::width(m_design.size) * scale), photoDir));
    }
}

qreal RichMenuPreviewSheet::panelHeight() const
{
    // Left unrounded; the constructor rounds it when it fixes the panel's size.
    return phoneWidth * double(Ostrel::height(m_design.size)) / double(Ostrel::width(m_design.size));
}

// Hiding the panel gives its height to the conversation, the only part of the screen with a
// stretch factor; the symbol on the bar is redrawn to match.
void RichMenuPreviewSheet::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_panel->setVisible(expanded);
    redrawBar();
}

void RichMenuPreviewSheet::redrawBar()
{
    // An empty chat-bar text falls back to a general label, so the bar can still be recognised and
    // pressed.
    m_bar->setText(m_design.chatBarText.isEmpty() ? tr("選單") : m_design.chatBarText);
    m_bar->setSymbol(m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"));
}

void RichMenuPreviewSheet::tap(QPointF at)
{
    // Looked up at each tap, so the answer uses the account's present decks and settings, not
    // those from when the sheet opened. If the runtime is gone, an empty deck list and default
    // settings are used.
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    const PreviewTap outcome = previewTap(m_design, m_tab, at, rt ? rt->contentDecks() : QList<ContentDeck>(),
                                          rt ? rt->settings() : AppSettings());
    // Set only when the tab really changes. If the new tab's image is not there yet, the panel
    // paints its placeholder.
    if (outcome.tab) {
        m_tab = *outcome.tab;
        m_panel->update();
    }
    for (const PreviewMessage &message : outcome.messages) {
        m_log.append(message);
        addRow(message);
    }
    if (!outcome.messages.isEmpty()) {
        m_hint->hide();
        // Once the new rows are laid out, to the end of the conversation.
        QTimer::singleShot(0, this, [this] { m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum()); });
    }
}

void RichMenuPreviewSheet::addRow(const PreviewMessage &message)
{
    auto *row = new QWidget(m_rows);
    row->setObjectName(message.fromCustomer ? QStringLiteral("customerRow") : QStringLiteral("accountRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch goes on the side away from the speaker: left of a customer's bubble, right of
    // the account's.
    if (message.fromCustomer) {
        layout->addStretch(1);
        layout->addWidget(new CustomerBubble(message.text, row));
    } else {
        // A deck takes precedence over the text, which previewTap() leaves empty in that case.
        layout->addWidget(message.deck ? deckPreview(*message.deck, row) : new ChatBubble(message.text, row));
        layout->addStretch(1);
    }
    // Before the stretch at the end.
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
}

// Returns a holder owned by the parent. Depending on the deck's kind it gets bubbles or cards, and
// it can stay empty, for example for a tab deck without items.
QWidget *RichMenuPreviewSheet::deckPreview(const ContentDeck &deck, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("deckPreview"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QColor accent = deckAccent(deck);
    switch (deck.kind) {
    case DeckKind::Text:
        column->addWidget(new ChatBubble(deck.text, holder));
        break;
    case DeckKind::Carousel: {
        if (!deck.text.isEmpty())
            column->addWidget(new ChatBubble(deck.text, holder));
        auto *scroll = new QScrollArea(holder);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The phone's width less the conversation's margins of 10 on each side: 340. More cards
        // than fit are reached by scrolling sideways.
        scroll->setFixedWidth(phoneWidth - 20);
        auto *strip = new QWidget;
        strip->setAutoFillBackground(false);
        auto *cards = new QHBoxLayout(strip);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(8);
        // Stops after 12 cards: a deck with 15 items shows the first 12.
        for (qsizetype i = 0; i < deck.items.size() && i < 12; ++i)
            cards->addWidget(new CardPreview(deck.items.at(i), accent, false, strip), 0, Qt::AlignTop);
        // Set once the cards are in the strip, because a scroll area that does not resize its
        // widget gives it the size hint it has at this moment.
        scroll->setWidget(strip);
        scroll->viewport()->setAutoFillBackground(false);
        // Vertical scrolling has no bar here, so the area is made as tall as the cards, plus 12.
        scroll->setFixedHeight(strip->sizeHint().height() + 12);
        column->addWidget(scroll);
        break;
    }
    case DeckKind::List: {
        // The first page comes from the same builder type as LINE messages, so the numbering and
        // wording are not repeated here.
        const LineOutgoing page = FlexBuilder::listPage(deck, 1);
        if (page.isText()) {
            column->addWidget(new ChatBubble(page.textValue(), holder));
            QStringList labels;
            for (const QuickReply &reply : page.quickReplies())
                labels.append(reply.label);
            // The quick replies are shown as one line of labels with a full-width space between
            // them; they are plain text and cannot be tapped.
            auto *replies = new TextLabel(labels.join(QChar(0x3000)), 10.5, QFont::Normal, QColor(Qt::white), holder);
            replies->setObjectName(QStringLiteral("previewQuickReplies"));
            replies->setWordWrap(true);
            column->addWidget(replies);
        }
        break;
    }
    // Only the first item is drawn, as the card seen before any switch.
    case DeckKind::Tabs:
        if (!deck.items.isEmpty())
            column->addWidget(new CardPreview(deck.items.first(), accent, false, holder));
        break;
    }
    return holder;
}

} // namespace OstrelApp
