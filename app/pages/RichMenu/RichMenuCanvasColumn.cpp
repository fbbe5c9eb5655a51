#include "app/pages/RichMenu/RichMenuCanvasColumn.h"

#include "app/pages/RichMenu/CustomAreaCanvas.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/ui/IconView.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/richmenu/RichMenuValidator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

constexpr qreal cornerRadius = 6;
constexpr int hintSpacing = 10;

QRectF areaFrame(const RMRect &rect, QSizeF canvas)
{
    return {rect.x * canvas.width(), rect.y * canvas.height(), rect.w * canvas.width(), rect.h * canvas.height()};
}

const DynamicColor &accent()
{
    return namedColor(NamedColor::Blue);
}

} // namespace

RichMenuCanvasView::RichMenuCanvasView(RichMenuEditor &editor, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("richMenuCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("選單畫布"));
    m_custom = new CustomAreaCanvas(this);
    connect(m_custom, &CustomAreaCanvas::areasEdited, this, [this](const QList<RichMenuArea> &areas) {
        m_editor.edit([&areas](RichMenuEditorState &state) {
            if (RichMenuTab *tab = state.tab())
                tab->areas = areas;
        });
    });
    connect(m_custom, &CustomAreaCanvas::selectionEdited, this, [this](const std::optional<QString> &id) {
        m_editor.edit([&id](RichMenuEditorState &state) { state.selectedArea = id; });
    });
    connect(m_custom, &CustomAreaCanvas::areaDrawn, this, [this](const RMRect &rect) {
        m_editor.edit([&rect](RichMenuEditorState &state) { state.addCustomArea(rect); });
    });
    refresh();
}

void RichMenuCanvasView::refresh()
{
    const RichMenuEditorState &state = m_editor.state();
    const bool custom = state.isCustomTab();
    m_custom->setVisible(custom);
    setFocusPolicy(custom ? Qt::NoFocus : Qt::StrongFocus);
    if (custom) {
        m_custom->setAreas(state.tab()->areas);
        m_custom->setSelected(state.selectedArea);
    }
    update();
}

void RichMenuCanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_custom->setGeometry(rect());
}

void RichMenuCanvasView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    const QImage &image = m_editor.rendered();
    if (image.isNull())
        painter.fillRect(rect(), Theme::field().resolve());
    else
        painter.drawImage(QRectF(rect()), image);

    const RichMenuEditorState &state = m_editor.state();
    const RichMenuTab *tab = state.tab();
    if (!tab)
        return;
    const bool custom = !tab->customImage.isEmpty();
    const QSizeF canvas = size();
    const QColor tint = accent().resolve();
    for (const RichMenuArea &area : tab->areas) {
        const QRectF frame = areaFrame(area.rect, canvas);
        const bool selected = state.selectedArea && *state.selectedArea == area.id;
        if (selected) {
            QColor fill = tint;
            fill.setAlphaF(0.14);
            painter.fillRect(frame, fill);
            painter.setPen(QPen(tint, 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(frame.adjusted(1.5, 1.5, -1.5, -1.5));
        } else if (custom) {
            QPen pen(QColor(255, 255, 255, int(0.9 * 255)), 1.5);
            pen.setDashPattern({6 / 1.5, 4 / 1.5});
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(frame.adjusted(0.75, 0.75, -0.75, -0.75));
        }
        if (custom) {
            const QString title = area.title.isEmpty() ? tr("未命名") : area.title;
            const QFont font = KitFont::font(10, QFont::DemiBold);
            const QFontMetricsF metrics(font);
            const QString line = title.section(u'\n', 0, 0);
            const QString shown = metrics.elidedText(line, Qt::ElideRight, std::max<qreal>(frame.width() - 6, 12));
            const QRectF label(frame.topLeft(), QSizeF(metrics.horizontalAdvance(shown) + 6, metrics.height() + 6));
            painter.fillRect(label, QColor(0, 0, 0, int(0.55 * 255)));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(label.adjusted(3, 3, -3, -3), Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
    }
    if (hasFocus()) {
        painter.setClipping(false);
        painter.setPen(QPen(tint, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
    }
}

void RichMenuCanvasView::mousePressEvent(QMouseEvent *event)
{
    const RichMenuTab *tab = m_editor.state().tab();
    if (!tab || !tab->customImage.isEmpty() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QSizeF canvas = size();
    for (auto it = tab->areas.crbegin(); it != tab->areas.crend(); ++it) {
        if (areaFrame(it->rect, canvas).contains(event->position())) {
            const QString id = it->id;
            m_editor.edit([&id](RichMenuEditorState &state) { state.selectedArea = id; });
            return;
        }
    }
}

void RichMenuCanvasView::step(int by)
{
    const RichMenuTab *tab = m_editor.state().tab();
    if (!tab || tab->areas.isEmpty())
        return;
    const int count = int(tab->areas.size());
    int index = -1;
    for (int i = 0; i < count; ++i) {
        if (m_editor.state().selectedArea && tab->areas[i].id == *m_editor.state().selectedArea)
            index = i;
    }
    const int next = index < 0 ? (by > 0 ? 0 : count - 1) : ((index + by) % count + count) % count;
    const QString id = tab->areas[next].id;
    m_editor.edit([&id](RichMenuEditorState &state) { state.selectedArea = id; });
}

void RichMenuCanvasView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        step(1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        step(-1);
        return;
    case Qt::Key_Escape:
        if (m_editor.state().selectedArea) {
            m_editor.edit([](RichMenuEditorState &state) { state.selectedArea.reset(); });
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void RichMenuCanvasView::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void RichMenuCanvasView::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

RichMenuCanvasColumn::RichMenuCanvasColumn(RichMenuEditor &editor, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("richMenuCanvasColumn"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_view = new RichMenuCanvasView(editor, this);
    m_hintRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_hintRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto *label = new QHBoxLayout;
    label->setSpacing(5);
    m_hintIcon = new IconView(QStringLiteral("hand.tap"), 11.5, namedColor(NamedColor::SecondaryText), m_hintRow);
    label->addWidget(m_hintIcon);
    m_hint = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), m_hintRow);
    m_hint->setObjectName(QStringLiteral("canvasHint"));
    label->addWidget(m_hint);
    row->addLayout(label);
    m_counter = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), m_hintRow);
    m_counter->setObjectName(QStringLiteral("areaCounter"));
    row->addWidget(m_counter);
    refresh();
}

QSizeF RichMenuCanvasColumn::canvasSize(QSizeF column, bool compact)
{
    const double r = compact ? compactRatio : largeRatio;
    const double w = std::max(0.0, std::min(column.width() - 60, (column.height() - 70) / r));
    return {w, r * w};
}

void RichMenuCanvasColumn::refresh()
{
    const RichMenuEditorState &state = m_editor.state();
    const RichMenuTab *tab = state.tab();
    const bool custom = state.isCustomTab();
    m_hint->setText(custom ? tr("空白處拖曳新增區塊・拖曳區塊移動・拖曳四角或四邊調整大小")
                           : tr("點選區塊即可編輯文字、圖示與動作"));
    const int count = tab ? state.design.lineAreaCount(*tab) : 0;
    m_counter->setText(tr("可點區塊 ") + QString::number(count) + QStringLiteral("／")
                       + QString::number(RichMenuValidator::maxAreas));
    m_counter->setColor(count > RichMenuValidator::maxAreas ? namedColor(NamedColor::Red)
                                                            : namedColor(NamedColor::SecondaryText));
    m_view->refresh();
    place();
}

void RichMenuCanvasColumn::place()
{
    const QSizeF canvas = canvasSize(size(), m_editor.state().design.size == RichMenuSize::Compact);
    const QSize hint = m_hintRow->sizeHint();
    const qreal total = canvas.height() + hintSpacing + hint.height();
    const qreal top = std::max(0.0, (height() - total) / 2);
    const QRect frame(int((width() - canvas.width()) / 2), int(top), int(canvas.width()), int(canvas.height()));
    if (m_view->geometry() != frame)
        m_view->setGeometry(frame);
    m_hintRow->setGeometry(int((width() - hint.width()) / 2), frame.bottom() + 1 + hintSpacing, hint.width(),
                           hint.height());
    update();
}

void RichMenuCanvasColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void RichMenuCanvasColumn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::page().resolve());
    // The canvas's shadow: black at 15 %, 10 px soft, 4 px down.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(m_view->geometry()).translated(0, 4);
    for (int i = 10; i > 0; i -= 2) {
        QPainterPath ring;
        ring.addRoundedRect(frame.adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), cornerRadius + i / 2.0,
                            cornerRadius + i / 2.0);
        painter.fillPath(ring, QColor(0, 0, 0, int(0.15 * 255 / 6)));
    }
}

} // namespace OstrelApp
