/*
 * Shows the recipients of one broadcast in a window-modal dialog, filters them by status and
 * exports them as CSV. The coroutine read() fetches the rows into m_rows, and redraw() derives the
 * count, the filter segments and the list's lines from m_rows and m_filter. An account change
 * leads to a new reading, while a filter change only redraws. The list model holds finished text,
 * which the delegate paints straight from the model's lines. Both coroutines check after their
 * await that the sheet still exists before they touch a member.
 */
#include "app/pages/Broadcast/BroadcastRecipientsSheet.h"

#include "app/model/AppModel.h"
#include "app/pages/Broadcast/BroadcastText.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/ui/CardDivider.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/DateTimeFormat.h"

#include <QAbstractListModel>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <array>

namespace OstrelApp {

using namespace Ostrel;
using Status = BroadcastRecipient::Status;

namespace {

// One function for the whole process, created empty on first use and shared by all sheets. While
// it is empty, exportRows() opens the file dialog instead.
BroadcastRecipientsSheet::SavePanel &savePanel()
{
    static BroadcastRecipientsSheet::SavePanel panel;
    return panel;
}

// Fixes the left-to-right order of the status segments. redraw() walks this array, so a status
// left out of it would get no segment, though its rows would still count under the first one.
constexpr std::array segmentOrder{Status::Sent, Status::Held, Status::Failed, Status::Pending};

// Text ready for drawing. An empty time or error means there is nothing to show, and its room goes
// to the neighbouring text. The status stays an enum because the delegate derives both label and
// colour from it.
struct RecipientLine
{
    QString name;
    QString error;
    QString time;
    Status status = Status::Pending;
};

// The shown recipients, one line each, drawn by the delegate below.
class RecipientModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    // Replaces all lines inside a model reset, so the view drops its old indexes before it asks
    // for rows of the new list.
    void setLines(QList<RecipientLine> lines)
    {
        beginResetModel();
        m_lines = std::move(lines);
        endResetModel();
    }
    const QList<RecipientLine> &lines() const { return m_lines; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_lines.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_lines.size())
            return {};
        const RecipientLine &line = m_lines.at(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            // Joins name, status, time and error, leaving out the empty ones, so a pending row
            // without time or error reads as just name and status. The delegate does not use this
            // string.
            QStringList parts{line.name, label(line.status)};
            if (!line.time.isEmpty())
                parts << line.time;
            if (!line.error.isEmpty())
                parts << line.error;
            return parts.join(QStringLiteral("，"));
        }
        return {};
    }

private:
    QList<RecipientLine> m_lines;
};

class RecipientDelegate final : public QStyledItemDelegate
{
public:
    // Keeps a reference, so the model must live as long as anything is painted. The sheet gives
    // model and delegate the same list view as parent.
    RecipientDelegate(const RecipientModel &model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

    // The constant height is what allows setUniformItemSizes(true) on the view. paint() takes its
    // width from option.rect, not from the 400 here.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {400, 36}; }

    // Lays the row out from the right: the pill, then the time, then the name in what is left,
    // then the error in what the name leaves. With a rect 560 wide the content runs from 18 to
    // 542. A pill 50 wide starts at 492, so end is 482; a time 30 wide fills 452 to 482 and moves
    // end to 442, which leaves the name 424.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.row() >= m_model.lines().size())
            return;
        const RecipientLine &line = m_model.lines().at(index.row());
        // The view uses one painter for its rows, so pen, brush, font and hint are put back by
        // restore() at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QRectF r = QRectF(option.rect).adjusted(18, 0, -18, 0);
        // The pill at the trailing end, then the time before it.
        const QFont pillFont = KitFont::font(StatusPill::fontSize, QFont::Medium);
        const QString status = label(line.status);
        const qreal pillWidth = QFontMetricsF(pillFont).horizontalAdvance(status) + 2 * StatusPill::horizontalInset;
        const qreal pillHeight = QFontMetricsF(pillFont).height() + 2 * StatusPill::verticalInset;
        const QRectF pill(r.right() - pillWidth, r.center().y() - pillHeight / 2, pillWidth, pillHeight);
        const QColor tint = BroadcastText::recipientColor(line.status).resolve();
        QColor fill = tint;
        fill.setAlphaF(StatusPill::fillOpacity);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p->setPen(tint);
        p->setFont(pillFont);
        p->drawText(pill, Qt::AlignCenter, status);
        qreal end = pill.left() - 10;
        if (!line.time.isEmpty()) {
            const QFont timeFont = KitFont::font(11.5);
            const qreal w = QFontMetricsF(timeFont).horizontalAdvance(line.time);
            p->setFont(timeFont);
            p->setPen(namedColor(NamedColor::TertiaryText).resolve());
            p->drawText(QRectF(end - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, line.time);
            end -= w + 10;
        }
        const QFont nameFont = KitFont::font(13);
        p->setFont(nameFont);
        p->setPen(namedColor(NamedColor::PrimaryText).resolve());
        const QFontMetricsF nm(nameFont);
        // end can fall left of the text on a narrow row; the clamp keeps the width from going
        // negative.
        const qreal nameRoom = std::max<qreal>(0, end - r.left());
        // The extra pixel gives a name that fits some slack against rounding. With 424 of room, a
        // name measuring 80 is elided at 81 and stays whole, and one measuring 600 is cut to 424.
        const QString name = nm.elidedText(line.name, Qt::ElideRight, std::min(nameRoom, nm.horizontalAdvance(line.name) + 1));
        const qreal nameWidth = nm.horizontalAdvance(name);
        p->drawText(QRectF(r.left(), r.top(), nameWidth + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        if (!line.error.isEmpty()) {
            const QFont errorFont = KitFont::font(11.5);
            const QFontMetricsF em(errorFont);
            const qreal left = r.left() + nameWidth + 10;
            // A name that used up its room puts left beyond end, as in 18 + 424 + 10 = 452 against
            // 442, so the error gets no width.
            const qreal room = std::max<qreal>(0, end - left);
            p->setFont(errorFont);
            p->setPen(namedColor(NamedColor::Orange).resolve());
            p->drawText(QRectF(left, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        em.elidedText(line.error, Qt::ElideRight, room));
        }
        p->setPen(Theme::separator().resolve());
        // QRect::bottom() is the last pixel row inside the rect, 35 for a row of height 36 at 0.
        // Adding 0.5 centres the line on that pixel row.
        p->drawLine(QPointF(option.rect.left(), option.rect.bottom() + 0.5), QPointF(option.rect.right(), option.rect.bottom() + 0.5));
        p->restore();
    }

private:
    const RecipientModel &m_model;
};

} // namespace

// Applies to sheets already open too, since the function is looked up at each export. An empty
// function brings the file dialog back.
void BroadcastRecipientsSheet::setSavePanel(SavePanel panel)
{
    savePanel() = std::move(panel);
}

// The broadcast is a copy taken at opening, and the title and the export keep using it; only the
// recipients are read again later.
BroadcastRecipientsSheet::BroadcastRecipientsSheet(AppModel &model, QString accountId, Broadcast broadcast,
                                                   QWidget *parent)
    : QDialog(parent), m_model(model), m_accountId(std::move(accountId)), m_broadcast(std::move(broadcast))
{
    setObjectName(QStringLiteral("broadcastRecipients"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 620);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // row() and column() return the widget and fill in the layout pointer they are given, so the
    // pointer is usable only after the call.
    QHBoxLayout *header = nullptr;
    column->addWidget(BroadcastUi::row(header, 10, 18));
    QVBoxLayout *titles = nullptr;
    header->addWidget(BroadcastUi::column(titles, 2), 1);
    m_title = BroadcastUi::text(tr("「") + m_broadcast.displayName() + tr("」的名單"), 16, QFont::Bold);
    m_title->setObjectName(QStringLiteral("recipientsTitle"));
    // The broadcast's name is free text; as plain text, any markup in it shows literally.
    m_title->setTextFormat(Qt::PlainText);
    m_count = BroadcastUi::text(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText), false);
    m_count->setObjectName(QStringLiteral("recipientsCount"));
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    m_export = new KitButton(tr("匯出 CSV"), KitButton::Style::Bordered);
    m_export->setObjectName(QStringLiteral("exportRecipients"));
    m_export->setSymbol(QStringLiteral("square.and.arrow.up"));
    connect(m_export, &KitButton::clicked, this, &BroadcastRecipientsSheet::exportRows);
    m_close = new KitButton(tr("關閉"), KitButton::Style::Bordered);
    m_close->setObjectName(QStringLiteral("closeRecipients"));
    connect(m_close, &KitButton::clicked, this, &QDialog::reject);
    header->addWidget(m_export);
    header->addWidget(m_close);
    column->addWidget(new CardDivider(0, this));

    QHBoxLayout *filterRow = nullptr;
    QWidget *filterBox = BroadcastUi::row(filterRow, 0);
    filterBox->setContentsMargins(18, 10, 18, 10);
    m_segments = new SegmentedControl;
    m_segments->setObjectName(QStringLiteral("recipientsFilter"));
    m_segments->setAccessibleName(tr("狀態"));
    // Segment and status share an index through m_segmentStatus, which redraw() rebuilds together
    // with the segments. Index 0 holds no status and so selects all rows.
    connect(m_segments, &SegmentedControl::activated, this, [this](int index) {
        if (index >= 0 && index < m_segmentStatus.size())
            setFilter(m_segmentStatus.at(index));
    });
    filterRow->addWidget(m_segments);
    filterRow->addStretch(1);
    column->addWidget(filterBox);

    m_failure = BroadcastUi::text(QString(), 12, QFont::Normal, namedColor(NamedColor::Red));
    m_failure->setObjectName(QStringLiteral("exportFailure"));
    m_failure->setContentsMargins(18, 0, 18, 8);
    m_failure->setVisible(false);
    column->addWidget(m_failure);

    auto *list = new QListView(this);
    // redraw() and drawnRows() find the view by this name and cast its model to RecipientModel
    // without a check, so name and model must be set before the first redraw().
    list->setObjectName(QStringLiteral("recipientsList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto *listModel = new RecipientModel(list);
    list->setModel(listModel);
    list->setItemDelegate(new RecipientDelegate(*listModel, list));
    column->addWidget(list, 1);

    // Other accounts and other aspects are ignored. read() ends in redraw(), which also looks the
    // display names up afresh.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_accountId && (aspects & (AccountRuntime::Aspect::Broadcasts | AccountRuntime::Aspect::Conversations)))
            read();
    });
    // Fills in the zero count and the single segment for all rows first, because read() may
    // suspend before it has any rows.
    redraw();
    read();
}

// Needs no new reading. A status that no row has does not last: redraw() sets the filter back to
// all.
void BroadcastRecipientsSheet::setFilter(const std::optional<Status> &filter)
{
    m_filter = filter;
    redraw();
}

QList<BroadcastRecipient> BroadcastRecipientsSheet::shownRows() const
{
    if (!m_filter)
        return m_rows;
    QList<BroadcastRecipient> shown;
    for (const BroadcastRecipient &r : m_rows) {
        if (r.status == *m_filter)
            shown << r;
    }
    return shown;
}

QStringList BroadcastRecipientsSheet::segmentTexts() const
{
    return m_segments->segments();
}

// Reads back the lines held by the list model rather than m_rows, so it reflects the last
// redraw().
QList<QStringList> BroadcastRecipientsSheet::drawnRows() const
{
    QList<QStringList> out;
    auto *list = findChild<QListView *>(QStringLiteral("recipientsList"));
    const auto *model = static_cast<const RecipientModel *>(list->model());
    for (const RecipientLine &line : model->lines())
        out << QStringList{line.name, line.error, line.time, label(line.status)};
    return out;
}

QCoro::Task<> BroadcastRecipientsSheet::read()
{
    // One reading at a time; a change during it reads once more after it.
    if (m_reading) {
        // Several changes during one reading set the same flag and so cost a single further
        // reading.
        m_readAgain = true;
        co_return;
    }
    if (!m_model.runtime(m_accountId))
        co_return;
    // The sheet can be destroyed while the reading is awaited. The guarded pointer turns null
    // then, and no member may be used before it is checked.
    QPointer<BroadcastRecipientsSheet> self(this);
    m_reading = true;
    do {
        // Cleared before the reading starts, so that a change arriving during the await sets it
        // again and the loop condition sees it.
        m_readAgain = false;
        // Named, not a temporary of the co_await: g++ 12 may destroy such a temporary twice.
        QCoro::Task<std::optional<QList<BroadcastRecipient>>> reading =
            m_model.broadcastRecipients(m_accountId, m_broadcast.id);
        std::optional<QList<BroadcastRecipient>> rows = co_await reading;
        if (!self)
            co_return;
        // Without a result the rows of the last reading stay on show.
        if (!rows)
            break;
        m_rows = std::move(*rows);
        redraw();
    } while (m_readAgain && m_model.runtime(m_accountId));
    m_reading = false;
}

void BroadcastRecipientsSheet::redraw()
{
    QMap<Status, qint64> counts;
    for (const BroadcastRecipient &r : m_rows)
        ++counts[r.status];
    m_count->setText(tr("共 ") + QString::number(m_rows.size()) + tr(" 位"));

    // segments and m_segmentStatus grow in step, so one index serves both. With 5 sent and 2
    // failed rows there are three segments, counting 7, 5 and 2, and the failed status sits at
    // index 2.
    QStringList segments{tr("全部 ") + QString::number(m_rows.size())};
    m_segmentStatus = {std::nullopt};
    for (Status s : segmentOrder) {
        if (counts.value(s) == 0)
            continue;
        segments << label(s) + u' ' + QString::number(counts.value(s));
        m_segmentStatus << s;
    }
    // A status that no row has any more loses its segment and its filter.
    if (m_filter && !m_segmentStatus.contains(m_filter))
        m_filter.reset();
    m_segments->setSegments(segments);
    // The filter is now either none, found at index 0, or a status in the list, so indexOf()
    // always finds it. The reset above must therefore come first, and before shownRows() too.
    m_segments->setCurrentIndex(int(m_segmentStatus.indexOf(m_filter)));

    AccountRuntime *rt = m_model.runtime(m_accountId);
    // Without a runtime, or for an unknown id, the name looked up is empty, and customerName()
    // still gets the user id.
    const QHash<QString, QString> names = rt ? rt->displayNames() : QHash<QString, QString>();
    QList<RecipientLine> lines;
    for (const BroadcastRecipient &r : shownRows()) {
        RecipientLine line;
        line.name = BroadcastText::customerName(names.value(r.userId), r.userId);
        line.error = r.error;
        if (r.sentAt)
            line.time = DateTimeFormat::time(*r.sentAt);
        line.status = r.status;
        lines << line;
    }
    auto *list = findChild<QListView *>(QStringLiteral("recipientsList"));
    static_cast<RecipientModel *>(list->model())->setLines(std::move(lines));
}

QCoro::Task<> BroadcastRecipientsSheet::exportRows()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    // A second call while an export is being written does nothing.
    if (!rt || m_exporting)
        co_return;
    const QString proposed = AppModel::suggestedRecipientsExportName(m_broadcast);
    std::optional<QString> path;
    if (savePanel()) {
        path = savePanel()(proposed);
    } else {
        const QString chosen = QFileDialog::getSaveFileName(this, tr("匯出名單"), proposed, tr("CSV 檔案 (*.csv)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    // A cancelled choice ends here, without a signal and with an earlier failure message left as
    // it was.
    if (!path || path->isEmpty())
        co_return;
    QPointer<BroadcastRecipientsSheet> self(this);
    m_exporting = true;
    m_export->setEnabled(false);
    // Passes the broadcast, not shownRows(), so the filter on screen has no part in the export.
    const std::optional<QString> failure = co_await m_model.exportBroadcastRecipients(m_broadcast, *path, rt);
    if (!self)
        co_return;
    m_exporting = false;
    m_export->setEnabled(true);
    // No value means success, which also clears and hides the message of an earlier failure. The
    // signal below follows in both cases.
    m_exportFailure = failure;
    m_failure->setText(m_exportFailure ? tr("名單沒有匯出：") + *m_exportFailure : QString());
    m_failure->setVisible(m_exportFailure.has_value());
    Q_EMIT exported();
}

// Paints the card colour behind everything, and the list shows it through its transparent
// background. The colour is resolved at each paint.
void BroadcastRecipientsSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve());
}

} // namespace OstrelApp
