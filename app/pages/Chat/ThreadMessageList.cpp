#include "app/pages/Chat/ThreadMessageList.h"

#include "app/model/AppModel.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/pages/Chat/MessageBubble.h"
#include "app/ui/ViewClock.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using Ostrel::ConversationMessage;

namespace {

// The day label between messages: a faint capsule, centred.
class DateSeparator : public QWidget
{
public:
    DateSeparator(const QString &label, QWidget *parent)
        : QWidget(parent)
        , m_label(label)
    {
        setObjectName(QStringLiteral("dateSeparator"));
        setFont(KitFont::font(11, QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    const QString &label() const { return m_label; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(m_label) + 20, metrics.height() + 6 + 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(0, 6, 0, -6);
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, namedColor(NamedColor::PrimaryText).withOpacity(0.06).resolve());
        painter.setPen(namedColor(NamedColor::SecondaryText).resolve());
        painter.setFont(font());
        painter.drawText(capsule, Qt::AlignCenter, m_label);
    }

private:
    QString m_label;
};

class ChatBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::chatBackground().resolve());
    }
};

bool sameDay(const QDateTime &a, const QDateTime &b)
{
    return a.toLocalTime().date() == b.toLocalTime().date();
}

} // namespace

ThreadMessageList::ThreadMessageList(AppModel &model, AccountRuntime &runtime, const QString &userId,
                                     const QString &name, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_runtime(&runtime)
    , m_userId(userId)
    , m_name(name)
    , m_today(ViewClock::now())
{
    setObjectName(QStringLiteral("messageList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new ChatBackground;
    m_column->setObjectName(QStringLiteral("messageColumn"));
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(20, 16, 20, 16);
    m_layout->setSpacing(8);
    m_layout->addStretch(1);
    setWidget(m_column);
    viewport()->setAutoFillBackground(false);

    m_accountId = runtime.accountId();
    refresh();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_atEnd = m_scrolledOnce && value >= verticalScrollBar()->maximum();
        maybeLoadOlder();
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (m_keepFromBottom) {
            verticalScrollBar()->setValue(max - *m_keepFromBottom);
            // Every step of the one relayout, then no more.
            QTimer::singleShot(0, this, [this] { m_keepFromBottom.reset(); });
            return;
        }
        // The first layout of the list: open at the newest message.
        if (!m_scrolledOnce && !m_openAtMedia && max > 0 && isVisible()) {
            m_scrolledOnce = true;
            verticalScrollBar()->setValue(max);
            return;
        }
        // The newest message stays in view while the rows above it grow.
        if (m_atEnd)
            verticalScrollBar()->setValue(max);
    });
}

QWidget *ThreadMessageList::makeEntry(const ConversationMessage &message, const ConversationMessage *previous)
{
    auto *entry = new QWidget(m_column);
    entry->setObjectName(QStringLiteral("messageEntry"));
    auto *layout = new QVBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (!previous || !sameDay(previous->createdAt, message.createdAt))
        layout->addWidget(new DateSeparator(ChatDates::separatorLabel(message.createdAt, m_today), entry), 0,
                          Qt::AlignHCenter);
    layout->addWidget(new MessageBubble(m_model, message, m_name, entry));
    return entry;
}

void ThreadMessageList::rebuildFrom(qsizetype index)
{
    // Entries from `index` on are made again (their separator depends on the
    // message before them); earlier ones stay.
    for (qsizetype i = index; i < m_entries.size(); ++i) {
        m_layout->removeWidget(m_entries[i]);
        m_entries[i]->deleteLater();
    }
    m_entries.resize(std::min(index, m_entries.size()));
    for (qsizetype i = m_entries.size(); i < m_messages.size(); ++i) {
        QWidget *entry = makeEntry(m_messages[i], i > 0 ? &m_messages[i - 1] : nullptr);
        m_layout->addWidget(entry);
        m_entries.append(entry);
    }
}

bool ThreadMessageList::loadOlder()
{
    if (m_reachedStart || m_messages.isEmpty() || !m_runtime || m_loading)
        return false;
    m_loading = true;
    const quint64 generation = m_generation;
    QCoro::connect(m_model.threadPage(m_accountId, m_userId, m_messages.first(), pageSize), this,
                   [this, generation](std::optional<QList<ConversationMessage>> older) {
                       m_loading = false;
                       if (generation != m_generation)
                           return;
                       if (!older || older->isEmpty()) {
                           m_reachedStart = true;
                           return;
                       }
                       applyOlder(*older);
                   });
    return true;
}

void ThreadMessageList::applyOlder(const QList<ConversationMessage> &older)
{
    m_reachedStart = older.size() < pageSize;
    QScrollBar *bar = verticalScrollBar();
    const int fromBottom = bar->maximum() - bar->value();
    // The old first entry loses its separator when the new page ends on its day.
    QWidget *oldFirst = m_entries.first();
    m_layout->removeWidget(oldFirst);
    oldFirst->deleteLater();
    m_entries.removeFirst();
    QList<QWidget *> added;
    for (qsizetype i = 0; i < older.size(); ++i)
        added.append(makeEntry(older.at(i), i > 0 ? &older.at(i - 1) : nullptr));
    const ConversationMessage firstOld = m_messages.first();
    added.append(makeEntry(firstOld, &older.last()));
    m_messages = older + m_messages;
    // Inserted after the stretch, which stays the first item.
    for (qsizetype i = 0; i < added.size(); ++i)
        m_layout->insertWidget(int(1 + i), added[i]);
    m_entries = added + m_entries;
    // Keep the messages in view where they were, once the taller column is laid out.
    m_keepFromBottom = fromBottom;
}

void ThreadMessageList::maybeLoadOlder()
{
    // Not before the list has opened at the newest message.
    if (m_loading || m_reachedStart || !m_scrolledOnce)
        return;
    if (verticalScrollBar()->value() > pageInMargin)
        return;
    // After the present scroll event: the layout settles before the insertion.
    QTimer::singleShot(0, this, [this] { loadOlder(); });
}

void ThreadMessageList::refresh()
{
    if (!m_runtime)
        return;
    if (m_newestReading) {
        // The reading out may have begun before what changed.
        m_newestAgain = true;
        return;
    }
    m_newestReading = true;
    QCoro::connect(m_model.threadPage(m_accountId, m_userId, std::nullopt, pageSize), this,
                   [this](std::optional<QList<ConversationMessage>> fresh) {
                       m_newestReading = false;
                       if (fresh)
                           applyNewest(*fresh);
                       else if (m_messages.isEmpty())
                           m_reachedStart = true;
                       if (std::exchange(m_newestAgain, false))
                           refresh();
                   });
}

void ThreadMessageList::applyNewest(const QList<ConversationMessage> &freshPage)
{
    const QList<ConversationMessage> *fresh = &freshPage;
    const qsizetype before = m_messages.size();
    // Where the newest page begins among the messages shown.
    qsizetype start = -1;
    if (!fresh->isEmpty() && fresh->first().id) {
        for (qsizetype i = m_messages.size() - 1; i >= 0; --i) {
            if (m_messages[i].id == fresh->first().id) {
                start = i;
                break;
            }
        }
    }
    if (start < 0) {
        // No overlap (the first page, more new messages than a page, or the
        // history was cleared): start again from the newest page.
        ++m_generation;
        m_messages = *fresh;
        m_reachedStart = m_messages.size() < pageSize;
        rebuildFrom(0);
    } else {
        qsizetype firstChanged = -1;
        for (qsizetype k = 0; k < fresh->size(); ++k) {
            const qsizetype i = start + k;
            if (i >= m_messages.size() || m_messages[i] != fresh->at(k)) {
                firstChanged = i;
                break;
            }
        }
        if (firstChanged < 0 && start + fresh->size() < m_messages.size())
            firstChanged = start + fresh->size(); // messages deleted at the end
        if (firstChanged >= 0) {
            m_messages = m_messages.mid(0, start) + *fresh;
            rebuildFrom(firstChanged);
        }
    }
    if (!m_scrolledOnce) {
        if (isVisible())
            QTimer::singleShot(0, this, &ThreadMessageList::openPosition);
    } else if (m_messages.size() != before) {
        scrollToEnd(true);
    }
}

QStringList ThreadMessageList::separatorLabels() const
{
    QStringList labels;
    for (QWidget *entry : m_entries) {
        for (auto *separator : entry->findChildren<QWidget *>(QStringLiteral("dateSeparator")))
            labels << static_cast<DateSeparator *>(separator)->label();
    }
    return labels;
}

void ThreadMessageList::setCustomerName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    rebuildFrom(0);
}

void ThreadMessageList::scrollToFirstMedia()
{
    m_openAtMedia = true;
}

void ThreadMessageList::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    if (!m_scrolledOnce && !m_messages.isEmpty())
        QTimer::singleShot(0, this, &ThreadMessageList::openPosition);
}

void ThreadMessageList::openPosition()
{
    // Once, when the first page is shown: at the newest message, or at the
    // first customer media when the thread was opened for it.
    if (m_scrolledOnce || m_messages.isEmpty())
        return;
    m_scrolledOnce = true;
    if (!m_openAtMedia) {
        scrollToEnd(false);
        return;
    }
    for (QWidget *entry : std::as_const(m_entries)) {
        if (entry->findChild<QWidget *>(QStringLiteral("inboundAttachment"))) {
            m_column->adjustSize();
            verticalScrollBar()->setValue(std::max(0, entry->y() - 16));
            return;
        }
    }
    scrollToEnd(false);
}

void ThreadMessageList::scrollToEnd(bool animated)
{
    if (m_messages.isEmpty())
        return;
    // After the present update, so the new rows exist.
    QTimer::singleShot(0, this, [this, animated] {
        QScrollBar *bar = verticalScrollBar();
        m_column->adjustSize();
        if (!animated) {
            bar->setValue(bar->maximum());
            return;
        }
        auto *animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(200);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

} // namespace OstrelApp
