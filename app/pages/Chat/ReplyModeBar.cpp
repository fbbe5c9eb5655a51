/*
 * Shows which way the next manual message would leave as a tinted strip with an icon, texts and a
 * shrinking bar. All decisions fall in refresh(), which turns the runtime's reply windows and
 * quota, plus the caller's time, into one state and writes that state into the child widgets.
 * Painting uses the stored state for the background, while text(), hint() and progress() read back
 * what the widgets hold. Nothing here runs a timer, so the countdown moves only when refresh() is
 * called again.
 */
#include "app/pages/Chat/ReplyModeBar.h"

#include "app/model/AccountRuntime.h"
#include "app/ui/ViewClock.h"
#include "app/ui/IconView.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace OstrelApp {

// The runtime is not owned, only watched through a QPointer. The closing refresh() fills the empty
// labels and sets the margins, so the bar starts in a complete state, taking the assistant as
// inactive until the caller says otherwise.
ReplyModeBar::ReplyModeBar(AccountRuntime &runtime, const QString &userId, QWidget *parent)
    : QWidget(parent)
    , m_runtime(&runtime)
    , m_userId(userId)
{
    setObjectName(QStringLiteral("replyModeBar"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(8);
    m_icon = new IconView(QStringLiteral("timer"), 12, Theme::line(), this);
    m_count = new TextLabel(QString(), 12, QFont::Bold, Theme::line(), this);
    m_count->setObjectName(QStringLiteral("replyModeCount"));
    m_text = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    m_text->setObjectName(QStringLiteral("replyModeText"));
    m_hint = new TextLabel(QString(), 10.5, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    m_hint->setObjectName(QStringLiteral("replyModeHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignRight);
    m_bar = new QProgressBar(this);
    // A thousand steps over a 50-second window make one step 50 ms, finer than the whole seconds
    // of the count.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(90, 5);
    m_bar->setStyleSheet(QString());

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(m_icon);
    first->addWidget(m_count);
    first->addWidget(m_text, 1);
    texts->addLayout(first);
    texts->addWidget(m_hint);
    row->addLayout(texts, 1);
    row->addWidget(m_bar, 0, Qt::AlignVCenter);
    refresh(ViewClock::nowUtc(), false);
}

void ReplyModeBar::refresh(const QDateTime &now, bool aiActive)
{
    // Once the runtime is destroyed, the last display simply stays.
    if (!m_runtime)
        return;
    const auto &windows = m_runtime->replyWindows();
    const auto window = windows.constFind(m_userId);
    // A customer without an entry counts as zero seconds left, the same as a window that has
    // ended.
    const double remaining = window != windows.cend() ? double(now.msecsTo(*window)) / 1000.0 : 0.0;
    const std::optional<Ostrel::LineQuota> &quota = m_runtime->quota();
    // An open window wins even when the quota is gone. Without one, a limit of 200 with 200 used
    // gives UsedUp and with 199 used gives Push; an unknown quota or one without a limit also
    // gives Push.
    if (remaining > 0)
        m_state = State::Free;
    else if (quota && quota->limit && *quota->limit - quota->used < 1)
        m_state = State::UsedUp;
    else
        m_state = State::Push;
    // Rounded up, so 0.2 seconds still reads 1 and Free never shows 0.
    m_remaining = m_state == State::Free ? int(std::ceil(remaining)) : 0;

    const DynamicColor orange = namedColor(NamedColor::Orange);
    const DynamicColor red = namedColor(NamedColor::Red);
    // The states share the same widgets, so each branch must set again whatever another one
    // changes: visibility, font, colour and margins.
    switch (m_state) {
    case State::Free:
        m_icon->setSymbol(QStringLiteral("timer"));
        m_icon->setColor(Theme::line());
        m_count->setText(tr("免費回覆 %1 秒").arg(m_remaining));
        m_count->setVisible(true);
        m_text->setPixelFont(11.5, QFont::Normal);
        m_text->setColor(namedColor(NamedColor::SecondaryText));
        m_text->setText(tr("這則會用 Reply 送出，不會用掉訊息額度"));
        m_hint->setVisible(false);
        m_bar->setVisible(true);
        // With 12.5 of 50 seconds left the bar stands at 250; a longer remainder is held at full.
        m_bar->setValue(int(std::lround(std::clamp(remaining / windowSeconds, 0.0, 1.0) * 1000)));
        layout()->setContentsMargins(10, 5, 10, 5);
        break;
    case State::UsedUp:
        m_icon->setSymbol(QStringLiteral("exclamationmark.octagon.fill"));
        m_icon->setColor(red);
        m_count->setVisible(false);
        m_text->setPixelFont(11.5, QFont::DemiBold);
        m_text->setColor(red);
        m_text->setText(tr("本月訊息額度已用完，Push 送不出去。顧客再傳訊息時，%1 秒內可以免費回覆。").arg(windowSeconds));
        m_hint->setVisible(false);
        m_bar->setVisible(false);
        layout()->setContentsMargins(10, 5, 10, 5);
        break;
    case State::Push: {
        m_icon->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        m_icon->setColor(orange);
        m_count->setVisible(false);
        m_text->setPixelFont(11.5, QFont::DemiBold);
        m_text->setColor(orange);
        QString label = QStringLiteral("這則會用 Push 送出，用掉 1 則訊息額度");
        // The remainder is at least 1 here, since anything lower was taken by UsedUp.
        if (quota && quota->limit)
            label += QStringLiteral("（本月剩 ") + QString::number(*quota->limit - quota->used) + QStringLiteral(" 則）");
        m_text->setText(label);
        m_hint->setText(tr("AI 自動回覆中，顧客訊息的回覆權會先被 AI 用掉。按「由我接手」後，顧客下一則訊息起 %1 秒內可以免費回覆。")
                            .arg(windowSeconds));
        m_hint->setVisible(aiActive);
        m_bar->setVisible(false);
        layout()->setContentsMargins(10, 4, 10, 4);
        break;
    }
    }
    // The background depends on the state, so the bar itself needs repainting too.
    QWidget::update();
}

QString ReplyModeBar::text() const
{
    return m_state == State::Free ? m_count->text() + u' ' + m_text->text() : m_text->text();
}

// Asks for visibility relative to this bar, so the answer holds even while the bar or its window
// is not shown.
QString ReplyModeBar::hint() const
{
    return m_hint->isVisibleTo(const_cast<ReplyModeBar *>(this)) ? m_hint->text() : QString();
}

// Meaningful in Free only: the other states hide the bar without touching its value.
int ReplyModeBar::progress() const
{
    return m_bar->value();
}

void ReplyModeBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QColor fill;
    qreal radius = box.height() / 2;
    switch (m_state) {
    case State::Free:
        fill = Theme::line().withOpacity(0.12).resolve();
        break;
    case State::UsedUp:
        fill = namedColor(NamedColor::Red).withOpacity(0.10).resolve();
        break;
    case State::Push:
        fill = namedColor(NamedColor::Orange).withOpacity(0.10).resolve();
        radius = 10;
        break;
    }
    QPainterPath path;
    // Half the height gives fully round ends. Push asks for 10, but at a height of 16 the cap
    // brings it down to 8.
    path.addRoundedRect(box, std::min(radius, box.height() / 2), std::min(radius, box.height() / 2));
    painter.fillPath(path, fill);
}

} // namespace OstrelApp
