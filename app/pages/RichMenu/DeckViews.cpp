/*
 * Builds the widgets that draw a chat bubble and a content card. Each constructor lays out its
 * labels once from the item it is given and has no setter for later changes, so a changed deck
 * needs new widgets. Backgrounds are painted by the widgets themselves, underneath their child
 * labels. A card's picture is the one part that arrives later: the load callback stores it and
 * asks for a repaint.
 */
#include "app/pages/RichMenu/DeckViews.h"

#include "app/ui/RemotePicture.h"
#include "app/ui/TextLabel.h"
#include "core/richmenu/render/RichMenuColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QColor black(0, 0, 0);
const QColor gray(0x8E, 0x8E, 0x93);

// One button of a card: white text on a rounded accent block when filled, otherwise
// accent-coloured text with nothing painted behind it. It only draws and handles no clicks.
class CardButton : public QWidget
{
public:
    CardButton(const QString &title, const QColor &accent, bool filled, QWidget *parent)
        : QWidget(parent)
        , m_accent(accent)
        , m_filled(filled)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 7, 6, 7);
        auto *label = new TextLabel(title, 12, QFont::DemiBold, filled ? QColor(Qt::white) : accent, this);
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_filled)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_accent);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    QColor m_accent;
    bool m_filled;
};

} // namespace

QColor deckAccent(const ContentDeck &deck)
{
    return RichMenuColor::fromHex(deck.accentHex.isEmpty() ? QStringLiteral("#17934F") : deck.accentHex);
}

ChatBubble::ChatBubble(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chatBubble"));
    setMaximumWidth(maxWidth);
    // Maximum makes the size hint the upper limit, so a short text gets a narrow bubble while a
    // long one wraps within maxWidth.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    m_text = new TextLabel(text, 12.5, QFont::Normal, black, this);
    m_text->setWordWrap(true);
    // Plain text keeps markup typed into a message visible as characters instead of letting the
    // label interpret it.
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(m_text);
}

QString ChatBubble::text() const
{
    return m_text->text();
}

void ChatBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Qt::white));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

CardPreview::CardPreview(const ContentItem &item, const QColor &accent, bool bare, QWidget *parent)
    : QWidget(parent)
    , m_bare(bare)
{
    setObjectName(QStringLiteral("cardPreview"));
    setFixedWidth(cardWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QUrl address(item.imageURL);
    m_hasImage = !item.imageURL.isEmpty() && address.isValid();
    if (m_hasImage) {
        // Reserves the picture's 169 pixels as empty space, because paintEvent draws the picture
        // there itself. The reserve depends on the address alone, so the card keeps its height
        // when the picture arrives.
        column->addSpacing(imageHeight);
        RemotePicture::load(item.imageURL, this, [this](const QPixmap &picture) {
            m_picture = picture;
            update();
        });
    }
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(12, 12, 12, 12);
    texts->setSpacing(4);
    // An empty title shows the placeholder, and title() then returns that placeholder too, since
    // it reads the label.
    m_title = new TextLabel(item.title.isEmpty() ? tr("（標題）") : item.title, 14, QFont::Bold, black, this);
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    if (!item.tag.isEmpty()) {
        auto *tag = new TextLabel(item.tag, 12.5, QFont::Bold, accent, this);
        tag->setWordWrap(true);
        texts->addWidget(tag);
    }
    if (!item.body.isEmpty()) {
        auto *body = new TextLabel(item.body, 11.5, QFont::Normal, gray, this);
        body->setWordWrap(true);
        texts->addWidget(body);
    }
    column->addLayout(texts);
    if (!item.buttons.isEmpty()) {
        auto *buttons = new QVBoxLayout;
        // No top margin here: the 12 pixels below the texts already separate them from the
        // buttons.
        buttons->setContentsMargins(12, 0, 12, 12);
        buttons->setSpacing(6);
        // With five buttons only indexes 0 to 2 are built, the first one filled. buttonTitles()
        // lists just those drawn.
        for (qsizetype i = 0; i < item.buttons.size() && i < maxButtons; ++i) {
            m_buttons.append(item.buttons.at(i).title);
            buttons->addWidget(new CardButton(item.buttons.at(i).title, accent, i == 0, this));
        }
        column->addLayout(buttons);
    }
}

QString CardPreview::title() const
{
    return m_title->text();
}

void CardPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const qreal r = m_bare ? 0 : 14;
    shape.addRoundedRect(QRectF(rect()), r, r);
    // The clip comes before any fill, so the white ground and the picture are both cut to the
    // rounded corners.
    painter.setClipPath(shape);
    painter.fillRect(rect(), Qt::white);
    if (m_hasImage) {
        const QRectF box(0, 0, cardWidth, imageHeight);
        // A pale gray block holds the picture's place for as long as no picture is stored.
        if (m_picture.isNull()) {
            QColor shade = gray;
            shade.setAlphaF(0.15);
            painter.fillRect(box, shade);
        } else {
            RemotePicture::drawFilling(painter, box, m_picture);
        }
    }
}

} // namespace OstrelApp
