/*
 * Builds two kinds of list row, one for a conversation and one for a request for staff, with the
 * small parts they share. Both derive from a frame that paints the selection and turns a mouse
 * release into clicked, and their constructors lay out children on top of it. What a row shows is
 * taken from the constructor's arguments and the current time when it is built, and the child
 * widgets belong to the row through their parent. The account is optional in both: when given, a
 * badge naming it is inserted under the top line.
 */
#include "app/pages/Chat/CustomerRows.h"

#include "app/model/AccountPalette.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/ui/Avatar.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

ChatRowFrame::ChatRowFrame(bool selected, QWidget *parent)
    : QWidget(parent)
    , m_selected(selected)
{
    setCursor(Qt::PointingHandCursor);
}

// Draws the tint beneath the children, which Qt paints after their parent. An unselected row
// paints nothing and leaves the background behind it in view.
void ChatRowFrame::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(path, Theme::line().withOpacity(0.14).resolve());
}

// Reports a click on release, provided the pointer is still over the row, so dragging off takes
// the press back. Releases on children that ignore mouse events reach this method too, as Qt
// passes them up to the parent.
void ChatRowFrame::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

MiniPill::MiniPill(const QString &text, DynamicColor color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(std::move(color))
{
    setFont(KitFont::font(9.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The tooltip gives the full text only when the pill cuts it, that is when the text's width
    // plus 5 pixels of room on each side exceeds maxWidth. sizeHint and paintEvent count with the
    // same 10, so the three must change together.
    if (QFontMetrics(font()).horizontalAdvance(text) + 10 > maxWidth)
        setToolTip(text);
}

QSize MiniPill::sizeHint() const
{
    // A long tag is cut with an ellipsis rather than pushing the row's time out.
    const QFontMetrics metrics(font());
    return QSize(std::min(maxWidth, metrics.horizontalAdvance(m_text) + 10), metrics.height() + 2);
}

void MiniPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor color = m_color.resolve();
    QColor fill = color;
    // Scaling the colour's own alpha keeps a translucent colour in proportion: an alpha of 1 gives
    // a fill of 0.15, one of 0.5 gives 0.075.
    fill.setAlphaF(color.alphaF() * 0.15);
    painter.fillPath(path, fill);
    painter.setPen(color);
    painter.setFont(font());
    const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width() - 10);
    painter.drawText(box, Qt::AlignCenter, shown);
}

// Returns a badge owned by the parent. The square keeps its own QColor, so it holds the colour the
// account had when the badge was built; the name takes the remaining width and is cut at its end
// when too long.
QWidget *makeAccountBadge(const AccountRuntime &account, QWidget *parent)
{
    auto *badge = new QWidget(parent);
    badge->setObjectName(QStringLiteral("accountBadge"));
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    class Square : public QWidget
    {
    public:
        Square(QColor color, QWidget *p)
            : QWidget(p)
            , m_color(color)
        {
            setFixedSize(7, 7);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 2, 2);
            painter.fillPath(path, m_color);
        }

    private:
        QColor m_color;
    };
    row->addWidget(new Square(AccountPalette::color(account.account().colorIndex), badge));
    auto *name = new ElidedLabel(account.account().name, 10.5, QFont::Normal, namedColor(NamedColor::SecondaryText),
                                 badge);
    name->setElideMode(Qt::ElideRight);
    row->addWidget(name, 1);
    return badge;
}

namespace {

IconView *markIcon(const QString &symbol, qreal size, NamedColor color, const QString &tip, QWidget *parent)
{
    auto *icon = new IconView(symbol, size, namedColor(color), parent);
    icon->setToolTip(tip);
    return icon;
}

} // namespace

// Compares calendar days in local time, not elapsed hours: at 00:10 a message from 23:55 is
// already 昨天, although it is 15 minutes old. Only a message of today gets a clock time. A date
// that is neither today nor yesterday, one in the future included, is shown as month and day.
QString CustomerRow::relativeTime(const QDateTime &date, const QDateTime &now)
{
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return ChatDates::shortTime(date);
    if (day == today.addDays(-1))
        return tr("昨天");
    return ChatDates::monthDay(day);
}

CustomerRow::CustomerRow(const AccountRuntime::ConversationSummary &summary, bool selected, AccountRuntime *account,
                         QWidget *parent)
    : ChatRowFrame(selected, parent)
    , m_summary(summary)
{
    setObjectName(QStringLiteral("customerRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(10);
    row->addWidget(new Avatar(summary.name, 38, this), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    row->addLayout(column, 1);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    auto *name = new ElidedLabel(summary.name, 13, QFont::DemiBold, namedColor(NamedColor::PrimaryText), this);
    name->setObjectName(QStringLiteral("rowName"));
    name->setElideMode(Qt::ElideRight);
    top->addWidget(name, 1);
    if (summary.blocked)
        top->addWidget(markIcon(QStringLiteral("nosign"), 9, NamedColor::Red, tr("黑名單：AI 不回覆"), this));
    // mid(0, 2) takes at most two tags and copes with shorter lists, so of three tags the last is
    // left out and the name keeps some room.
    for (const QString &tag : summary.tags.mid(0, 2)) {
        auto *pill = new MiniPill(tag, CustomerTagStyle::color(tag), this);
        pill->setObjectName(QStringLiteral("rowTag"));
        top->addWidget(pill);
    }
    // The mark needs only a value in humanUntil; the time is not compared with the clock here, so
    // the summary decides when the mode is over.
    if (summary.humanUntil)
        top->addWidget(markIcon(QStringLiteral("person.fill"), 9, NamedColor::Orange, tr("人工模式中"), this));
    top->addSpacing(4);
    auto *time = new TextLabel(relativeTime(summary.lastDate), 11, QFont::Normal,
                               namedColor(NamedColor::TertiaryText), this);
    time->setObjectName(QStringLiteral("rowTime"));
    top->addWidget(time);
    column->addLayout(top);

    if (account)
        column->addWidget(makeAccountBadge(*account, this));

    auto *preview = new QHBoxLayout;
    // simplified turns line breaks and runs of blanks into single spaces, so a message of several
    // lines is previewed as one line and cut at the row's end.
    auto *last = new ElidedLabel(summary.lastText.simplified(), 12, QFont::Normal,
                                 namedColor(NamedColor::SecondaryText), this);
    last->setObjectName(QStringLiteral("rowLastText"));
    last->setElideMode(Qt::ElideRight);
    preview->addWidget(last, 1);
    preview->addSpacing(4);
    if (summary.awaitingReply) {
        class Dot : public QWidget
        {
        public:
            explicit Dot(QWidget *p)
                : QWidget(p)
            {
                setFixedSize(8, 8);
            }

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter painter(this);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(namedColor(NamedColor::Orange).resolve());
                painter.drawEllipse(QRectF(rect()));
            }
        };
        auto *dot = new Dot(this);
        dot->setObjectName(QStringLiteral("awaitingDot"));
        dot->setToolTip(tr("尚未回覆"));
        preview->addWidget(dot);
    }
    column->addLayout(preview);
}

HandoffRow::HandoffRow(const Ostrel::HandoffRequest &request, const QString &name, bool replied, bool selected,
                       AccountRuntime *account, std::function<void()> onResolve, QWidget *parent)
    : ChatRowFrame(selected, parent)
    , m_request(request)
{
    setObjectName(QStringLiteral("handoffRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(10);
    row->addWidget(new Avatar(name, 38, this), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    row->addLayout(column, 1);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    auto *nameLabel = new ElidedLabel(name, 13, QFont::DemiBold, namedColor(NamedColor::PrimaryText), this);
    nameLabel->setObjectName(QStringLiteral("rowName"));
    nameLabel->setElideMode(Qt::ElideRight);
    // No stretch for the name here, unlike in CustomerRow: the reason follows it directly, and the
    // stretch after the count pushes the button to the right edge.
    top->addWidget(nameLabel, 0);
    auto *reason = new MiniPill(request.reasonLabel(), namedColor(NamedColor::Orange), this);
    reason->setObjectName(QStringLiteral("reasonPill"));
    top->addWidget(reason);
    // A single call shows no count; it appears from the second on, so a count of 3 reads ×3.
    if (request.count >= 2) {
        auto *count = new TextLabel(u'×' + QString::number(request.count), 10, QFont::Bold,
                                    namedColor(NamedColor::Red), this);
        count->setObjectName(QStringLiteral("callCount"));
        count->setToolTip(tr("呼叫了 %1 次").arg(request.count));
        top->addWidget(count);
    }
    top->addStretch(1);
    top->addSpacing(4);
    m_resolve = new KitButton(QString(), KitButton::Style::Plain, this);
    m_resolve->setObjectName(QStringLiteral("resolveHandoff"));
    m_resolve->setSymbol(QStringLiteral("checkmark.circle"));
    m_resolve->setSymbolSize(15);
    m_resolve->setLabelColor(Theme::line());
    m_resolve->setToolTip(tr("標記已處理"));
    connect(m_resolve, &KitButton::clicked, this, [onResolve = std::move(onResolve)] {
        // An empty std::function throws when called, so a row built without a handler has to be
        // tested for first.
        if (onResolve)
            onResolve();
    });
    top->addWidget(m_resolve);
    column->addLayout(top);

    if (account)
        column->addWidget(makeAccountBadge(*account, this));

    if (!request.question.isEmpty()) {
        auto *question = new TextLabel(u'「' + request.question + u'」', 12, QFont::Normal,
                                       namedColor(NamedColor::SecondaryText), this);
        question->setObjectName(QStringLiteral("rowQuestion"));
        question->setWordWrap(true);
        // Wrapped text starts at the top so that the height limit below cuts the later lines and
        // not the first. With a line spacing of 15 pixels the limit is 15 * 2 + 2 = 32.
        question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // At most two lines.
        question->setMaximumHeight(QFontMetrics(question->font()).lineSpacing() * 2 + 2);
        column->addWidget(question);
    }

    // A widget of its own holds the line so that one tooltip with the exact local time covers the
    // clock, the relative time and the state.
    auto *bottom = new QWidget(this);
    bottom->setToolTip(tr("提出時間：") + QLocale().toString(request.createdAt.toLocalTime(), QLocale::ShortFormat));
    auto *line = new QHBoxLayout(bottom);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(new IconView(QStringLiteral("clock"), 9.5, namedColor(NamedColor::TertiaryText), bottom));
    auto *when = new TextLabel(relativeDescription(request.createdAt, QDateTime::currentDateTime()), 11,
                               QFont::Normal, namedColor(NamedColor::SecondaryText), bottom);
    when->setObjectName(QStringLiteral("rowWhen"));
    line->addWidget(when);
    line->addWidget(new TextLabel(QStringLiteral("・"), 11, QFont::Normal, namedColor(NamedColor::TertiaryText), bottom));
    auto *state = new TextLabel(replied ? tr("已從 App 回覆") : tr("尚未回覆"), 11, QFont::Medium,
                                replied ? Theme::line() : namedColor(NamedColor::Orange), bottom);
    state->setObjectName(QStringLiteral("rowReplied"));
    line->addWidget(state);
    line->addStretch(1);
    column->addWidget(bottom);
}

} // namespace OstrelApp
