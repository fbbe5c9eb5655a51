#include "app/pages/Chat/MessageBubble.h"

#include "app/pages/Chat/ChatSupport.h"
#include "app/pages/Chat/InboundMediaViews.h"
#include "app/pages/Knowledge/RatingButtons.h"
#include "app/ui/Appearance.h"
#include "app/ui/Avatar.h"
#include "app/ui/IconView.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SourceLabel.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace OstrelApp {

using Ostrel::ConversationMessage;

namespace {

enum class Speaker { Customer, Staff, Assistant };

Speaker speakerOf(const ConversationMessage &message)
{
    if (message.role == ConversationMessage::roleUser)
        return Speaker::Customer;
    if (message.role == ConversationMessage::roleStaff)
        return Speaker::Staff;
    // Every other role is the assistant's, whatever a later version stores.
    return Speaker::Assistant;
}

// The colour a coloured bubble is filled with (its gradient runs either side of it).
DynamicColor fillOf(Speaker speaker)
{
    return speaker == Speaker::Staff ? namedColor(NamedColor::Blue) : Theme::line();
}

// How much darker than its bubble's fill a selection on a coloured bubble is
// (QColor::darker's factor): a third of its value.
constexpr int selectionShade = 300;

BubbleText::Colors colorsOf(Speaker speaker)
{
    // The customer's neutral bubble keeps the application's selection, the
    // blue of every text field. On the staff's blue that blue vanishes and on
    // the assistant's green it barely differs in lightness, so a coloured
    // bubble is selected in a deep shade of its own fill (a contrast of three
    // or more against either end of its gradient) under its white text.
    if (speaker == Speaker::Customer)
        return {namedColor(NamedColor::PrimaryText), namedColor(NamedColor::Blue), QColor(Qt::white)};
    const DynamicColor fill = fillOf(speaker);
    return {QColor(Qt::white), dynamic(fill.light().darker(selectionShade), fill.dark().darker(selectionShade)),
            QColor(Qt::white)};
}

// The text bubble: the fill of its speaker behind its selectable text.
class TextBubble : public QWidget
{
public:
    TextBubble(Speaker speaker, const QString &text, QWidget *parent)
        : QWidget(parent)
        , m_speaker(speaker)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        m_label = new BubbleText(text, colorsOf(speaker), this);
        m_label->setObjectName(QStringLiteral("bubbleText"));
        layout->addWidget(m_label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    BubbleText *label() const { return m_label; }
    void setMaxWidth(int width)
    {
        if (width == m_maxWidth)
            return;
        m_maxWidth = width;
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        // As wide as the longest line, up to the room the row leaves; as tall
        // as the text wrapped at that width.
        const QFontMetrics metrics(m_label->font());
        int longest = 0;
        for (const QString &line : m_label->text().split(u'\n'))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        const int width = std::max(1, std::min(m_maxWidth - 24, longest + 2));
        return QSize(width + 24, m_label->heightForWidth(width) + 16);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        switch (m_speaker) {
        case Speaker::Customer:
            KitPaint::roundedPanel(painter, box, 16, Theme::bubbleCustomer().resolve(), Theme::border().resolve());
            break;
        case Speaker::Staff:
        case Speaker::Assistant:
            KitPaint::roundedPanel(painter, box, 16, KitPaint::gradient(fillOf(m_speaker).resolve(), box), QColor());
            break;
        }
    }

private:
    Speaker m_speaker;
    BubbleText *m_label;
    int m_maxWidth = 480;
};

} // namespace

BubbleText::BubbleText(const QString &text, const Colors &colors, QWidget *parent)
    : QTextEdit(parent)
    , m_text(text)
    , m_colors(colors)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAcceptRichText(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(KitFont::font(13.5, QFont::Normal));
    document()->setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    setPlainText(text);

    m_measure.setUndoRedoEnabled(false);
    m_measure.setDocumentMargin(0);
    m_measure.setDefaultFont(font());
    m_measure.setDefaultTextOption(document()->defaultTextOption());
    m_measure.setPlainText(text);

    applyColor();
    connect(&Appearance::shared(), &Appearance::changed, this, &BubbleText::applyColor);
}

QString BubbleText::selectedText() const
{
    return textCursor().selection().toPlainText();
}

int BubbleText::heightForWidth(int width) const
{
    if (width != m_measured.first) {
        m_measure.setTextWidth(width);
        m_measured = {width, int(std::ceil(m_measure.size().height()))};
    }
    return m_measured.second;
}

QSize BubbleText::sizeHint() const
{
    const int width = std::max(1, int(std::ceil(m_measure.idealWidth())));
    return QSize(width, heightForWidth(width));
}

void BubbleText::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_measure.setDefaultFont(font());
        m_measured = {-1, 0};
        updateGeometry();
    }
}

void BubbleText::keyPressEvent(QKeyEvent *event)
{
    // A key that neither moves the text's cursor nor changes its selection
    // (Page Down, Space, Down on the last line) goes on to the thread, as it
    // did from a label: the text never scrolls inside its bubble.
    const QTextCursor before = textCursor();
    QTextEdit::keyPressEvent(event);
    const QTextCursor after = textCursor();
    if (!event->matches(QKeySequence::Copy) && after.position() == before.position()
        && after.anchor() == before.anchor())
        event->ignore();
}

void BubbleText::wheelEvent(QWheelEvent *event)
{
    // The text never scrolls inside its bubble: the thread scrolls.
    event->ignore();
}

void BubbleText::paintEvent(QPaintEvent *event)
{
    // Chinese keeps the kit's rule against one character alone on a last line
    // (TextLabel's), drawn here while nothing is selected; a selection is
    // drawn by the editor on the lines it hit-tests. The rule keeps the number
    // of lines, so each line goes where the editor laid out its own.
    if (textCursor().hasSelection() || !TextLabel::hasHan(m_text)) {
        QTextEdit::paintEvent(event);
        return;
    }
    struct Placed
    {
        QString text;
        QPointF at;
    };
    QList<Placed> lines;
    const qreal width = viewport()->width();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString paragraph = block.text();
        const QTextLayout *layout = block.layout();
        const QList<int> lengths = TextLabel::lineLengths(paragraph, font(), width);
        if (!layout || lengths.size() != layout->lineCount()) {
            QTextEdit::paintEvent(event);
            return;
        }
        int at = 0;
        for (int index = 0; index < lengths.size(); ++index) {
            const QTextLine line = layout->lineAt(index);
            lines.append({paragraph.mid(at, lengths.at(index)),
                          layout->position() + QPointF(line.x(), line.y() + line.ascent())});
            at += lengths.at(index);
        }
    }
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    for (const Placed &line : std::as_const(lines))
        painter.drawText(line.at - scrolled, line.text);
}

void BubbleText::applyColor()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_colors.text.resolve());
    p.setColor(QPalette::Text, m_colors.text.resolve());
    // In every colour group: a selection stays visible once the text loses focus.
    p.setColor(QPalette::Highlight, m_colors.highlight.resolve());
    p.setColor(QPalette::HighlightedText, m_colors.highlightedText.resolve());
    setPalette(p);
}

QString MessageBubble::speakerLabel(const ConversationMessage &message)
{
    switch (speakerOf(message)) {
    case Speaker::Customer:
        return QString();
    case Speaker::Staff:
        if (message.source == u"manualReply")
            return tr("店家・免費回覆");
        if (message.source == u"manual")
            return tr("店家・Push");
        return tr("店家");
    case Speaker::Assistant:
        return QStringLiteral("AI・") + sourceLabel(message.source);
    }
    return QString();
}

MessageBubble::MessageBubble(AppModel &model, const ConversationMessage &message, const QString &name,
                             QWidget *parent, const QString &accountId)
    : QWidget(parent)
    , m_message(message)
{
    setObjectName(QStringLiteral("messageBubble"));
    const Speaker speaker = speakerOf(message);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    const Qt::Alignment side = speaker == Speaker::Customer ? Qt::AlignLeft : Qt::AlignRight;
    if (speaker != Speaker::Customer) {
        auto *label = new QWidget(this);
        auto *labelRow = new QHBoxLayout(label);
        labelRow->setContentsMargins(0, 0, 0, 0);
        labelRow->setSpacing(4);
        labelRow->addWidget(new IconView(speaker == Speaker::Staff ? QStringLiteral("person.fill")
                                                                   : QStringLiteral("sparkles"),
                                         9, namedColor(NamedColor::SecondaryText), label));
        auto *text = new TextLabel(speakerLabel(message), 10.5, QFont::Medium, namedColor(NamedColor::SecondaryText),
                                   label);
        text->setObjectName(QStringLiteral("speakerLabel"));
        labelRow->addWidget(text);
        column->addWidget(label, 0, side);
        m_speaker = label;
    }

    auto *content = new QHBoxLayout;
    content->setSpacing(6);
    auto *time = new TextLabel(ChatDates::shortTime(message.createdAt), 10, QFont::Normal,
                               namedColor(NamedColor::TertiaryText), this);
    time->setObjectName(QStringLiteral("bubbleTime"));
    time->setContentsMargins(0, 0, 0, 2);
    QWidget *body = nullptr;
    if (speaker == Speaker::Customer) {
        if (const auto attachment = Ostrel::InboundMedia::attachment(message.source)) {
            m_attachment = new InboundAttachmentView(model, *attachment, this);
            body = m_attachment;
        }
    }
    if (!body) {
        auto *bubble = new TextBubble(speaker, message.text, this);
        m_text = bubble->label();
        m_bubble = bubble;
        body = bubble;
    }
    m_time = time;
    if (speaker == Speaker::Customer) {
        content->addWidget(body, 0, Qt::AlignBottom);
        content->addWidget(time, 0, Qt::AlignBottom);
    } else {
        if (speaker == Speaker::Assistant) {
            m_rating = new RatingButtons(model, message, this, accountId);
            // A reply without a stored id shows its buttons only under the
            // pointer; hidden, they keep their place so nothing moves.
            auto *fade = new QGraphicsOpacityEffect(m_rating);
            m_rating->setGraphicsEffect(fade);
            fade->setOpacity(message.id ? 1.0 : 0.0);
            content->addWidget(m_rating, 0, Qt::AlignBottom);
        }
        content->addWidget(time, 0, Qt::AlignBottom);
        content->addWidget(body, 0, Qt::AlignBottom);
    }
    column->addLayout(content);

    if (speaker == Speaker::Customer) {
        row->addWidget(new Avatar(name, 28, this), 0, Qt::AlignBottom);
        row->addLayout(column, 1);
        row->addSpacing(farSideRoom);
        column->setAlignment(content, Qt::AlignLeft);
    } else {
        row->addSpacing(farSideRoom);
        row->addLayout(column, 1);
        column->setAlignment(content, Qt::AlignRight);
    }
}

void MessageBubble::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    showRating(true);
}

void MessageBubble::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    showRating(false);
}

void MessageBubble::showRating(bool hovering)
{
    if (!m_rating)
        return;
    static_cast<QGraphicsOpacityEffect *>(m_rating->graphicsEffect())
        ->setOpacity(hovering || m_message.id ? 1.0 : 0.0);
}

void MessageBubble::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTo(width());
}

void MessageBubble::fitTo(int width)
{
    if (!m_bubble)
        return;
    // The bubble may take what the far side's room, the avatar and the time leave.
    const bool customer = m_message.role == ConversationMessage::roleUser;
    const int room = width - farSideRoom - (customer ? 28 + 8 : 0) - m_time->sizeHint().width() - 6
                     - (m_rating ? m_rating->sizeHint().width() + 6 : 0);
    static_cast<TextBubble *>(m_bubble)->setMaxWidth(std::max(80, room));
}

int MessageBubble::heightForRowWidth(int width)
{
    fitTo(width);
    // Measured from the parts' own hints, as the layout puts them: the speaker
    // line over the content row (body, time and rating buttons, bottoms
    // aligned), beside the customer's avatar. Nothing is invalidated here, so
    // measuring never asks for another layout.
    int content = m_time->sizeHint().height();
    if (m_bubble)
        content = std::max(content, m_bubble->sizeHint().height());
    if (m_attachment)
        content = std::max(content, m_attachment->sizeHint().height());
    if (m_rating)
        content = std::max(content, m_rating->sizeHint().height());
    int column = content;
    if (m_speaker)
        column += m_speaker->sizeHint().height() + 3;
    if (m_message.role == ConversationMessage::roleUser)
        column = std::max(column, 28);
    return std::clamp(column, minimumHeight(), std::max(minimumHeight(), maximumHeight()));
}

} // namespace OstrelApp
