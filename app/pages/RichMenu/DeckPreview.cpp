/*
 * Draws a deck roughly as a customer's phone would show it and lets its page chips and tabs be
 * tried out. Each change, whether a new deck, a pressed chip or a pressed tab, updates the stored
 * state and then calls redraw(), which throws the old body away and builds a new one for the
 * deck's kind. The page and tab numbers live outside the body and so survive a rebuild. redraw()
 * also records what it drew as tagged strings in m_shown, in drawing order.
 */
#include "app/pages/RichMenu/DeckPreview.h"

#include "app/pages/RichMenu/DeckViews.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/line/FlexBuilder.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// Items past these limits are not drawn: a carousel of 15 shows its first 12 cards, and a deck of
// six tabs shows four.
constexpr int maxCards = 12;
constexpr int maxTabs = 4;

// A quick reply as the phone draws it: a capsule on the card colour outlined in the brand green.
class Chip : public QAbstractButton
{
public:
    Chip(const QString &label, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(label);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(label);
        setFont(KitFont::font(11.5));
    }

    QSize sizeHint() const override
    {
        // The extra 20 and 10 leave 10 pixels at each side of the text and 5 above and below it,
        // enough for the rounded ends.
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()) + 20, m.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole outline
        // inside the widget and on pixel boundaries. The radius of half the height below makes the
        // ends semicircles.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor outline = Theme::line().resolve();
        outline.setAlphaF(0.6);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Theme::card().resolve());
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.setPen(namedColor(NamedColor::PrimaryText).resolve());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The tab deck's white card holding its tab row and the card shown.
class TabCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Qt::white));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

// One tab of the row. Its selected state is fixed at construction, because a press rebuilds the
// whole row instead of updating the buttons.
class TabButton : public QAbstractButton
{
public:
    TabButton(const QString &title, bool selected, const QColor &accent, QWidget *parent)
        : QAbstractButton(parent)
        , m_selected(selected)
        , m_accent(accent)
    {
        setText(title);
        setAccessibleName(title);
        QFont f;
        f.setPixelSize(11);
        f.setBold(selected);
        setFont(f);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The width is a small fixed hint, not the title's width. With the expanding policy the tabs
    // share the card's width whatever their titles, and long titles are elided when painted.
    QSize sizeHint() const override { return {40, QFontMetrics(font()).height() + 12}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor gray(0x8E, 0x8E, 0x93);
        gray.setAlphaF(0.12);
        painter.setBrush(m_selected ? m_accent : gray);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.setPen(m_selected ? QColor(Qt::white) : QColor(Qt::black));
        painter.drawText(rect(), Qt::AlignCenter, painter.fontMetrics().elidedText(text(), Qt::ElideRight, width() - 4));
    }

private:
    bool m_selected;
    QColor m_accent;
};

} // namespace

DeckPreview::DeckPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("deckPreview"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(18, 18, 18, 18);
    m_column->setSpacing(10);
    // The heading is item 0 and the stretch is last; redraw() relies on this when it inserts the
    // body at index 1.
    m_column->addWidget(new TextLabel(tr("顧客手機上看到的樣子"), 12, QFont::DemiBold, namedColor(NamedColor::SecondaryText), this));
    m_column->addStretch(1);
}

void DeckPreview::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Theme::chatBackground().resolve());
}

// The page and tab are kept, so the preview stays in place while its deck is being edited.
void DeckPreview::setDeck(const ContentDeck &deck)
{
    m_deck = deck;
    redraw();
}

// The labels must match the quick replies of the list builder character for character, which is
// why they are not passed through tr(). Other labels do nothing. The page may step out of range
// here, and redraw() brings it back.
void DeckPreview::pressChip(const QString &label)
{
    if (label == QStringLiteral("下一頁"))
        ++m_page;
    else if (label == QStringLiteral("上一頁"))
        --m_page;
    else if (label == QStringLiteral("回目錄"))
        m_page = 1;
    else
        return;
    redraw();
}

void DeckPreview::pressTab(int index)
{
    m_tab = index;
    redraw();
}

void DeckPreview::redraw()
{
    if (m_body) {
        m_column->removeWidget(m_body);
        // deleteLater() waits for the event loop, so the old body is hidden at once to keep it
        // from showing beside the new one. It can't be deleted directly: a press on a chip or tab
        // gets here from that button's own clicked signal, and the button is a child of this body.
        m_body->hide();
        m_body->deleteLater();
    }
    m_shown.clear();
    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    const QColor accent = deckAccent(m_deck);
    const auto bubble = [&](const QString &text) {
        body->addWidget(new ChatBubble(text, m_body));
        m_shown.append(QStringLiteral("bubble:") + text);
    };
    switch (m_deck.kind) {
    case DeckKind::Text:
        bubble(m_deck.text.isEmpty() ? tr("（還沒填文字）") : m_deck.text);
        break;
    case DeckKind::Carousel: {
        if (!m_deck.text.isEmpty())
            bubble(m_deck.text);
        auto *scroll = new QScrollArea(m_body);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The strip keeps its natural width instead of being squeezed into the viewport, so wide
        // carousels scroll sideways.
        scroll->setWidgetResizable(false);
        scroll->viewport()->setAutoFillBackground(false);
        // No parent is given because setWidget() below takes ownership.
        auto *strip = new QWidget;
        auto *cards = new QHBoxLayout(strip);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(8);
        for (qsizetype i = 0; i < m_deck.items.size() && i < maxCards; ++i) {
            cards->addWidget(new CardPreview(m_deck.items.at(i), accent, false, strip), 0, Qt::AlignTop);
            m_shown.append(QStringLiteral("card:") + m_deck.items.at(i).title);
        }
        // With a non-resizable scroll area the strip's own size counts, so it is set from the
        // layout after the cards are in and before the strip is handed over.
        strip->adjustSize();
        scroll->setWidget(strip);
        scroll->setFixedHeight(strip->sizeHint().height() + 14);
        body->addWidget(scroll);
        break;
    }
    case DeckKind::List: {
        const LineOutgoing message = FlexBuilder::listPage(m_deck, m_page);
        bubble(message.textValue());
        auto *chips = new QWidget(m_body);
        auto *flow = new FlowLayout(6, chips);
        for (const QuickReply &reply : message.quickReplies()) {
            auto *chip = new Chip(reply.label, chips);
            // The message is local to this case, so the handler keeps its own copy of the label.
            const QString label = reply.label;
            connect(chip, &QAbstractButton::clicked, this, [this, label] { pressChip(label); });
            flow->addWidget(chip);
            m_shown.append(QStringLiteral("chip:") + reply.label);
        }
        body->addWidget(chips);
        // The page drawn is the one the builder showed.
        m_page = std::clamp(m_page, 1, std::max(1, m_deck.pageCount()));
        break;
    }
    case DeckKind::Tabs: {
        // Without items there is no card to pick below, so the body stays empty.
        if (m_deck.items.isEmpty())
            break;
        auto *card = new TabCard(m_body);
        card->setFixedWidth(CardPreview::cardWidth);
        auto *inner = new QVBoxLayout(card);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(0);
        auto *tabs = new QHBoxLayout;
        tabs->setContentsMargins(8, 8, 8, 8);
        tabs->setSpacing(4);
        for (qsizetype i = 0; i < m_deck.items.size() && i < maxTabs; ++i) {
            const QString title = m_deck.items.at(i).title.isEmpty() ? tr("分頁") : m_deck.items.at(i).title;
            auto *tab = new TabButton(title, i == m_tab, accent, card);
            const int index = int(i);
            connect(tab, &QAbstractButton::clicked, this, [this, index] { pressTab(index); });
            tabs->addWidget(tab);
            m_shown.append(QStringLiteral("tab:") + title);
        }
        inner->addLayout(tabs);
        // The stored tab can outlast its item when the deck shrinks. With two items left and tab 3
        // stored, min(1, 3) picks the last item.
        const ContentItem &item = m_deck.items.at(std::min<qsizetype>(m_deck.items.size() - 1, m_tab));
        inner->addWidget(new CardPreview(item, accent, true, card));
        m_shown.append(QStringLiteral("card:") + item.title);
        // As tall as its wrapped texts at the card's width: the column above
        // would otherwise give it its unwrapped height and the body would run over the tag.
        const int height = inner->hasHeightForWidth() ? inner->totalHeightForWidth(CardPreview::cardWidth)
                                                      : inner->totalSizeHint().height();
        card->setFixedHeight(height);
        body->addWidget(card);
        auto *note = new TextLabel(tr("點分頁籤可以預覽。實際在 LINE 上，每點一次會多一則新卡片。"), 10.5, QFont::Normal,
                                   namedColor(NamedColor::SecondaryText), m_body);
        note->setWordWrap(true);
        body->addWidget(note);
        break;
    }
    }
    // Puts the new body back between the heading and the stretch, where the old one was.
    m_column->insertWidget(1, m_body);
}

} // namespace OstrelApp
