/*
 * Shows the icon catalogue as a searchable grid inside a popup and reports the name of the icon
 * picked. Each change of the search text runs matching() and hands the result to the grid, which
 * drops its keyboard mark and takes a new height. The grid knows nothing of scrolling: it reports
 * a moved mark with currentMoved, and the picker scrolls to it. A pick passes from grid to picker
 * as a signal, after which the popup closes and deletes itself.
 */
#include "app/pages/RichMenu/IconPicker.h"

#include "app/ui/FieldStyle.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

IconGrid::IconGrid(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("iconGrid"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("圖示"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height follows from the number of entries, so the layout has to ask heightForWidth()
    // instead of stretching the grid.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The mark is an index into the old list and would point at another icon in the new one, so it is
// cleared. The layout is told as well, because the number of rows may differ.
void IconGrid::setEntries(QList<RichMenuRenderer::IconEntry> entries)
{
    m_entries = std::move(entries);
    m_current = -1;
    updateGeometry();
    update();
}

// Integer division leaves any spare pixels at the right edge. At a width of 356 a cell is (356 -
// 30) / 6 = 54 wide, so index 8 (row 1, column 2) starts at x = 120, y = 59. Painting, hit testing
// and scrolling all rely on this one calculation.
QRect IconGrid::cellRect(int index) const
{
    const int cellWidth = (width() - spacing * (columns - 1)) / columns;
    const int row = index / columns;
    const int column = index % columns;
    return {column * (cellWidth + spacing), row * (cellHeight + spacing), cellWidth, cellHeight};
}

// Tests only the row that the height falls in. Rows repeat every 59 pixels but cells are 53 high,
// so a point at y = 56 lies in the gap below row 0 and gives -1, as does a place past the last
// entry.
int IconGrid::cellAt(const QPoint &point) const
{
    for (int row = point.y() / (cellHeight + spacing), column = 0; column < columns; ++column) {
        const int index = row * columns + column;
        if (index < m_entries.size() && cellRect(index).contains(point))
            return index;
    }
    return -1;
}

int IconGrid::heightForWidth(int) const
{
    // Rounds up to whole rows: 13 entries make (13 + 5) / 6 = 3 rows, and 3 * 53 + 2 * 6 = 171
    // pixels. The spacing lies between rows only, hence the separate case for none.
    const int rows = int((m_entries.size() + columns - 1) / columns);
    return rows == 0 ? 0 : rows * cellHeight + (rows - 1) * spacing;
}

QSize IconGrid::sizeHint() const
{
    // The 24 is the holder's left and right margin of 12 each.
    return {IconPicker::pickerWidth - 24, heightForWidth(IconPicker::pickerWidth - 24)};
}

void IconGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor labelColor = namedColor(NamedColor::PrimaryText).resolve();
    const QColor secondary = namedColor(NamedColor::SecondaryText).resolve();
    const QFont font = KitFont::font(9);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const qreal ratio = devicePixelRatioF();
    // The exposed rectangle is turned into a range of rows. It may reach past the last entry,
    // where the size check ends each row.
    const int firstRow = event->rect().top() / (cellHeight + spacing);
    const int lastRow = event->rect().bottom() / (cellHeight + spacing);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            if (index >= m_entries.size())
                break;
            const RichMenuRenderer::IconEntry &entry = m_entries[index];
            const QRect cell = cellRect(index);
            // The selection is compared by name, so it stays on the same icon when a search moves
            // it to another index.
            if (entry.name == m_selection) {
                QColor fill = Theme::line().resolve();
                fill.setAlphaF(0.15);
                QPainterPath path;
                path.addRoundedRect(QRectF(cell), 6, 6);
                painter.fillPath(path, fill);
            }
            if (index == m_current && hasFocus()) {
                painter.setPen(QPen(namedColor(NamedColor::Blue).resolve(), 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 6, 6);
            }
            const QRect square(cell.center().x() - 12, cell.top() + 6, 24, 24);
            // Rendered in device pixels and then tagged with the ratio, so it stays sharp: at a
            // ratio of 1.5 the image is 36 pixels square and still covers 24 logical ones.
            QImage icon = RichMenuRenderer::icon(entry.name, labelColor, QSize(int(24 * ratio), int(24 * ratio)));
            if (!icon.isNull()) {
                icon.setDevicePixelRatio(ratio);
                painter.drawImage(square, icon);
            }
            // Set again for each cell, because the keyboard mark leaves its blue pen behind.
            painter.setPen(secondary);
            const QRect text(cell.left() + 2, square.bottom() + 4, cell.width() - 4, metrics.height());
            painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                             metrics.elidedText(entry.label, Qt::ElideRight, text.width()));
        }
    }
}

void IconGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = cellAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        Q_EMIT picked(m_entries[index].name);
}

// Clamps instead of wrapping: with 13 entries, Down from index 10 asks for 16 and lands on 12. The
// empty list must return first, since std::clamp needs its lower bound not to exceed the upper,
// which would be -1.
void IconGrid::setCurrent(int index)
{
    if (m_entries.isEmpty())
        return;
    m_current = std::clamp(index, 0, int(m_entries.size()) - 1);
    update();
    Q_EMIT currentMoved(cellRect(m_current));
}

void IconGrid::keyPressEvent(QKeyEvent *event)
{
    // Without a mark, whichever arrow is pressed first puts it on cell 0: Right and Down ask for 0
    // directly, while Left and Up go negative and are clamped.
    const int at = m_current < 0 ? 0 : m_current;
    switch (event->key()) {
    case Qt::Key_Right:
        setCurrent(m_current < 0 ? 0 : at + 1);
        return;
    case Qt::Key_Left:
        setCurrent(at - 1);
        return;
    case Qt::Key_Down:
        setCurrent(m_current < 0 ? 0 : at + columns);
        return;
    case Qt::Key_Up:
        setCurrent(at - columns);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current >= 0 && m_current < m_entries.size())
            Q_EMIT picked(m_entries[m_current].name);
        return;
    default:
        // Other keys go to the base class, which ignores them so that the parent widgets can
        // handle them.
        QWidget::keyPressEvent(event);
    }
}

bool IconGrid::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = cellAt(help->pos());
        // The tip gives the icon's name, while the cell shows its label. Passing the cell's
        // rectangle makes the tip vanish once the pointer leaves that cell.
        if (index >= 0)
            QToolTip::showText(help->globalPos(), m_entries[index].name, this, cellRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

IconPicker::IconPicker(const QString &selection, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("iconPicker"));
    // The picker is gone after closing, so a caller must not keep its pointer beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Leaves the window transparent outside the rounded panel that paintEvent draws.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(pickerWidth, pickerHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 6);
    column->setSpacing(8);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("iconSearch"));
    m_search->setPlaceholderText(tr("搜尋，例如：預約、咖啡、地圖"));
    m_search->setAccessibleName(tr("搜尋圖示"));
    FieldStyle::apply(m_search);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("iconScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the cells keep their width whether a search finds two rows or twenty.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(12, 0, 12, 12);
    m_grid = new IconGrid(holder);
    m_grid->setSelection(selection);
    holderColumn->addWidget(m_grid);
    // Takes up the spare height, keeping a short result at the top.
    holderColumn->addStretch(1);
    m_scroll->setWidget(holder);
    column->addWidget(m_scroll, 1);

    auto *credit = new TextLabel(tr("圖示來自 Lucide（ISC 授權）"), 9.5, QFont::Normal,
                                 namedColor(NamedColor::TertiaryText), this);
    credit->setObjectName(QStringLiteral("iconCredit"));
    credit->setAlignment(Qt::AlignHCenter);
    column->addWidget(credit);

    m_grid->setEntries(matching(QString()));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &query) {
        m_grid->setEntries(matching(query));
        m_scroll->verticalScrollBar()->setValue(0);
    });
    connect(m_grid, &IconGrid::currentMoved, this,
            [this](const QRect &cell) { m_scroll->ensureVisible(cell.center().x(), cell.center().y() + 12, 0, cell.height()); });
    connect(m_grid, &IconGrid::picked, this, [this](const QString &name) {
        // Emitted before close(), while the picker is still there for its receivers.
        Q_EMIT picked(name);
        close();
    });
    // Focus given to the popup lands in the search field, so typing filters at once.
    setFocusProxy(m_search);
}

// Nothing is trimmed: a single space counts as a search. Only the query is lowered, not the name,
// so a capital letter in a catalogue name could not be matched through the name.
QList<RichMenuRenderer::IconEntry> IconPicker::matching(const QString &query)
{
    const QList<RichMenuRenderer::IconEntry> &catalog = RichMenuRenderer::iconCatalog();
    if (query.isEmpty())
        return catalog;
    const QString lower = query.toLower();
    QList<RichMenuRenderer::IconEntry> found;
    for (const RichMenuRenderer::IconEntry &entry : catalog) {
        if (entry.label.contains(query, Qt::CaseSensitive) || entry.name.contains(lower, Qt::CaseSensitive))
            found.append(entry);
    }
    return found;
}

void IconPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KitPaint::roundedPanel(painter, QRectF(rect()), 10, Theme::card().resolve(), Theme::border().resolve());
}

} // namespace OstrelApp
