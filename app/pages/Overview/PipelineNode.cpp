/*
 * Draws one stage of the message road as a disc with an icon and a status dot above two centred
 * labels, and the line that joins two stages. The disc is a child widget that refers back to its
 * node and reads state and icon while painting, so a state change has to store the value, refresh
 * the status label and ask the disc to repaint. The connector keeps one flag and picks its colour
 * from it at paint time.
 */
#include "app/pages/Overview/PipelineNode.h"

#include "app/ui/IconProvider.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

// The disc with the stage's icon and the status dot over its lower right.
class NodeBadge final : public QWidget
{
public:
    explicit NodeBadge(const PipelineNode &node, QWidget *parent)
        : QWidget(parent)
        , m_node(node)
    {
        setObjectName(QStringLiteral("nodeBadge"));
        setFixedSize(int(PipelineNode::discSize), int(PipelineNode::discSize));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const PipelineNode::NodeState &state = m_node.state();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(0, 0, PipelineNode::discSize, PipelineNode::discSize);
        painter.setPen(Qt::NoPen);
        // A working stage tints its disc with 14 % of the state colour. Otherwise the disc takes
        // the neutral field colour, and only the dot and the status text carry the state colour.
        painter.setBrush(state.ok ? state.color.withOpacity(0.14).resolve() : Theme::field().resolve());
        painter.drawEllipse(disc);
        const qreal glyph = 17;
        // Centres the 17 px glyph on the 44 px disc: 22 - 8.5 puts its left and top at 13.5.
        const QRectF box(disc.center().x() - glyph / 2, disc.center().y() - glyph / 2, glyph, glyph);
        const QColor iconColor =
            state.ok ? state.color.resolve() : namedColor(NamedColor::SecondaryText).resolve();
        IconProvider::shared().paint(painter, box, m_node.icon(), iconColor);

        // The dot's border in the card colour, drawn inside its edge.
        const qreal d = PipelineNode::dotSize;
        // With a 44 px disc and a 12 px dot the square starts at 32, 32. The inset of 2 px leaves
        // 8 px of state colour inside the ring.
        const QRectF dot(disc.right() - d, disc.bottom() - d, d, d);
        painter.setBrush(Theme::card().resolve());
        painter.drawEllipse(dot);
        painter.setBrush(state.color.resolve());
        painter.drawEllipse(dot.adjusted(2, 2, -2, -2));
    }

private:
    const PipelineNode &m_node;
};

} // namespace

PipelineNode::PipelineNode(const QString &title, const QString &icon, const NodeState &state, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_state(state)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    m_badge = new NodeBadge(*this, this);
    column->addWidget(m_badge, 0, Qt::AlignHCenter);
    auto *labels = new QVBoxLayout;
    labels->setSpacing(1);
    m_title = new TextLabel(title, 12, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("nodeTitle"));
    m_title->setAlignment(Qt::AlignHCenter);
    labels->addWidget(m_title, 0, Qt::AlignHCenter);
    m_text = new TextLabel(QString(), 11);
    m_text->setObjectName(QStringLiteral("nodeState"));
    m_text->setAlignment(Qt::AlignHCenter);
    labels->addWidget(m_text, 0, Qt::AlignHCenter);
    column->addLayout(labels);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes last because setState() writes to the status label and the badge, which must exist by
    // then; the label was created empty.
    setState(state);
}

void PipelineNode::setState(const NodeState &state)
{
    m_state = state;
    m_text->setText(state.text);
    m_text->setColor(state.ok ? namedColor(NamedColor::SecondaryText) : state.color);
    // The badge is not told the new state, so without this call it would keep the old colours
    // until something else made it paint.
    m_badge->update();
}

PipelineConnector::PipelineConnector(bool ok, QWidget *parent)
    : QWidget(parent)
    , m_ok(ok)
{
    setObjectName(QStringLiteral("connector"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PipelineConnector::setOk(bool ok)
{
    m_ok = ok;
    update();
}

DynamicColor PipelineConnector::color() const
{
    return m_ok ? Theme::line().withOpacity(0.5) : Theme::separator();
}

QSize PipelineConnector::sizeHint() const
{
    return {24, thickness + bottomPadding};
}

QSize PipelineConnector::minimumSizeHint() const
{
    return {8, thickness + bottomPadding};
}

void PipelineConnector::paintEvent(QPaintEvent *)
{
    // At the hinted height of 2 + 30 = 32 px the offset is 0; in a box of 40 px it would be 4.
    QPainter painter(this);
    // The line sits at the top of its padded box, which the row centres.
    painter.fillRect(QRectF(0, (height() - thickness - bottomPadding) / 2.0, width(), thickness), color().resolve());
}

} // namespace OstrelApp
