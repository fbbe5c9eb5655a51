/*
 * Draws a chat-like picture of a broadcast. setContent empties the panel, adds the trimmed text as
 * a bubble and then the widgets for the deck's kind. addBubble and addCard place a widget and
 * append a tagged entry to m_items in the same step, and the branches that add a plain label
 * append their own entry, so the list follows the order on screen. The content itself is not kept,
 * so a change shows only after another full setContent call.
 */
#include "app/pages/Broadcast/BroadcastPreview.h"

#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "core/line/FlexBuilder.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QColor panelColor(0x8C, 0xAB, 0xD9);
const QColor defaultAccent(0x17, 0x93, 0x4F);

// Gives the deck's accent, or the default green when the value is blank or is not exactly six hex
// digits with an optional #. "17934F" and "#17934F" give the same colour, while "#FFF" or "red"
// fall back, although QColor could read both.
QColor accentOf(const ContentDeck &deck)
{
    const QString hex = deck.accentHex.trimmed();
    if (hex.isEmpty())
        return defaultAccent;
    // Static, so the pattern is compiled once and not at each rebuild of the preview.
    static const QRegularExpression sixDigits(QStringLiteral("^#?[0-9A-Fa-f]{6}$"));
    if (!sixDigits.match(hex).hasMatch())
        return defaultAccent;
    // QColor reads hex digits only behind a #, so a bare value gets one first.
    return QColor(hex.startsWith(u'#') ? hex : u'#' + hex);
}

// A white chat bubble of the shop's side, as LINE draws it.
class Bubble final : public QWidget
{
public:
    explicit Bubble(const QString &text, QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        m_label = BroadcastUi::text(text, 13, QFont::Normal, DynamicColor(QColor(0x11, 0x11, 0x11)));
        // Plain text, so that a < or & in the message shows as typed instead of being read as
        // markup.
        m_label->setTextFormat(Qt::PlainText);
        m_label->setTextInteractionFlags(Qt::NoTextInteraction);
        layout->addWidget(m_label);
        // Maximum makes the size hint the greatest width, so a short text gets a narrow bubble
        // instead of one stretched across the panel.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }

private:
    TextLabel *m_label;
};

// One card of a deck: title, body, tag and its buttons in the accent colour.
class DeckCard final : public QWidget
{
public:
    DeckCard(const ContentItem &item, const QColor &accent, QWidget *parent = nullptr) : QWidget(parent)
    {
        // The fixed width keeps the cards of a carousel equal and makes a long row scroll sideways
        // instead of squeezing them.
        setFixedWidth(200);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(6);
        const DynamicColor ink(QColor(0x11, 0x11, 0x11));
        const DynamicColor grey(QColor(0x66, 0x66, 0x66));
        // Tag and body are left out when empty, so they leave no blank row; the title row is added
        // in either case.
        if (!item.tag.isEmpty())
            layout->addWidget(BroadcastUi::text(item.tag, 10.5, QFont::DemiBold, DynamicColor(accent)));
        layout->addWidget(BroadcastUi::text(item.title, 14, QFont::Bold, ink));
        if (!item.body.isEmpty())
            layout->addWidget(BroadcastUi::text(item.body, 12, QFont::Normal, grey));
        // The buttons are plain centred labels with no handler connected.
        for (const ContentButton &button : item.buttons) {
            auto *b = BroadcastUi::text(button.title, 12.5, QFont::DemiBold, DynamicColor(accent), false);
            b->setAlignment(Qt::AlignCenter);
            layout->addWidget(b);
        }
        // Takes the spare height, so a card beside a taller one keeps its lines at the top.
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// The coloured ground behind bubbles and cards. It only paints; the layout that holds its children
// is set by BroadcastPreview.
class ChatPanel final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(panelColor);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

// Builds the lasting frame once: heading, panel and name note. Later calls change only what is
// inside m_panelLayout and whether the note is visible.
BroadcastPreview::BroadcastPreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("broadcastPreview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(BroadcastUi::text(tr("顧客手機上看到的樣子"), 12, QFont::DemiBold,
                                        namedColor(NamedColor::SecondaryText), false));
    m_panel = new ChatPanel;
    m_panel->setObjectName(QStringLiteral("previewPanel"));
    m_panel->setMinimumHeight(260);
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(12, 12, 12, 12);
    m_panelLayout->setSpacing(8);
    m_panelLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(m_panel);
    // Uses the same sampleName that setContent fills in, so note and bubble show the same name.
    m_note = BroadcastUi::text(tr("「") + sampleName + tr("」是示範，實際會換成每位顧客的 LINE 暱稱。"), 11, QFont::Normal,
                               namedColor(NamedColor::SecondaryText));
    m_note->setObjectName(QStringLiteral("previewNameNote"));
    column->addWidget(m_note);
    column->addStretch(1);
    // Has to come last, as setContent uses both m_panelLayout and m_note.
    setContent({}, std::nullopt);
}

// Shows the text as given; trimming and filling in the name are left to the caller.
void BroadcastPreview::addBubble(const QString &text)
{
    m_panelLayout->addWidget(new Bubble(text), 0, Qt::AlignLeft);
    m_items << QStringLiteral("bubble:") + text;
}

// The target layout is passed in because cards go into a carousel's row or the Tabs holder. That
// holder belongs to no widget yet, so its card gets a parent only once the holder joins the panel
// layout.
void BroadcastPreview::addCard(const ContentItem &item, const QColor &accent, QLayout *into)
{
    into->addWidget(new DeckCard(item, accent));
    m_items << QStringLiteral("card:") + item.title;
}

// Rebuilds the panel from nothing. Text "  Hi  " without a deck gives the single entry
// "bubble:Hi"; blank text without a deck gives "empty"; with a deck, its entries follow the text's
// bubble.
void BroadcastPreview::setContent(const BroadcastContent &content, const std::optional<ContentDeck> &deck)
{
    BroadcastUi::clear(m_panelLayout);
    m_items.clear();
    const QString trimmed = content.text.trimmed();
    if (trimmed.isEmpty() && !deck) {
        auto *empty = BroadcastUi::text(tr("還沒有內容"), 12, QFont::Normal, DynamicColor(QColor(255, 255, 255, 204)), false);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 30, 0, 30);
        m_panelLayout->addWidget(empty);
        m_items << QStringLiteral("empty");
    }
    if (!trimmed.isEmpty()) {
        // Works on a copy, so the caller's content keeps its placeholder; every occurrence in the
        // copy is replaced.
        QString shown = trimmed;
        shown.replace(BroadcastContent::namePlaceholder, sampleName);
        addBubble(shown);
    }
    if (deck) {
        const QColor accent = accentOf(*deck);
        switch (deck->kind) {
        case DeckKind::Text:
            // The deck's own text as stored: not trimmed, no name filled in.
            addBubble(deck->text);
            break;
        case DeckKind::Carousel: {
            if (!deck->text.isEmpty())
                addBubble(deck->text);
            auto *strip = new QScrollArea;
            strip->setObjectName(QStringLiteral("previewStrip"));
            strip->setFrameShape(QFrame::NoFrame);
            strip->setWidgetResizable(true);
            strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // See-through on the preview's colour without a style sheet, which would
            // give the strip's scroll bar the platform's look instead of the kit's.
            strip->viewport()->setAutoFillBackground(false);
            auto *cards = new QWidget;
            auto *row = new QHBoxLayout(cards);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            // The type is named because maxCards is an int and size() a qsizetype. With 15 items,
            // indexes 0 to 11 are shown.
            for (int i = 0; i < std::min<qsizetype>(maxCards, deck->items.size()); ++i)
                addCard(deck->items.at(i), accent, row);
            strip->setWidget(cards);
            // Has to follow setWidget, which turns the widget's background filling on; set
            // earlier, it would be undone and the cards would sit on an opaque ground.
            cards->setAutoFillBackground(false);
            // Measured once the cards are in place. The vertical scroll bar is off, so a lower
            // strip would cut the cards with no way to reach the rest.
            strip->setMinimumHeight(cards->sizeHint().height() + 14);
            m_panelLayout->addWidget(strip);
            break;
        }
        case DeckKind::List: {
            // The list's text comes from FlexBuilder's first page rather than being formatted
            // here; a message that is not text adds nothing.
            const LineOutgoing message = FlexBuilder::listPage(*deck, 1);
            if (message.isText()) {
                addBubble(message.textValue());
                QStringList labels;
                for (const QuickReply &q : message.quickReplies())
                    labels << q.label;
                // The quick reply labels go on one line, parted by the wide space U+3000, and the
                // same string is recorded in m_items.
                const QString joined = labels.join(QChar(0x3000));
                m_panelLayout->addWidget(BroadcastUi::text(joined, 10.5, QFont::Normal, DynamicColor(QColor(Qt::white))));
                m_items << QStringLiteral("replies:") + joined;
            }
            break;
        }
        case DeckKind::Tabs:
            // Only the first tab's card is shown, and the stretch after it keeps it at the left
            // edge.
            if (!deck->items.isEmpty()) {
                auto *holder = new QHBoxLayout;
                holder->setContentsMargins(0, 0, 0, 0);
                addCard(deck->items.first(), accent, holder);
                holder->addStretch(1);
                m_panelLayout->addLayout(holder);
            }
            break;
        }
    }
    // Asks only the broadcast's own text, since deck text is shown without a name filled in.
    m_note->setVisible(content.usesName());
}

// Paints nothing itself; ChatPanel and the other children do the drawing.
void BroadcastPreview::paintEvent(QPaintEvent *)
{
}

} // namespace OstrelApp
