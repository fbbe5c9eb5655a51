/*
 * Puts a text on the clipboard and swaps the button's symbol to a check mark until a delayed
 * reset. copy() sets the copied state and hands the reset to a process-wide scheduler, which
 * schedule() offers to other callers too. Symbol, colour and signal all go through setCopied().
 */
#include "app/ui/CopyButton.h"

#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>

namespace OstrelApp {

namespace {

CopyButton::Scheduler &scheduler()
{
    // The default passes `context` to the timer, so Qt drops the reset when that object is
    // destroyed first.
    static CopyButton::Scheduler s = [](QObject *context, std::chrono::milliseconds delay, std::function<void()> reset) {
        QTimer::singleShot(delay, context, std::move(reset));
    };
    return s;
}

} // namespace

void CopyButton::setScheduler(Scheduler s)
{
    // Replaces the scheduler for later calls everywhere in the process. It must not be empty,
    // since calling an empty std::function throws.
    scheduler() = std::move(s);
}

void CopyButton::schedule(QObject *context, std::chrono::milliseconds delay, std::function<void()> reset)
{
    scheduler()(context, delay, std::move(reset));
}

CopyButton::CopyButton(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new KitButton(QString(), KitButton::Style::Borderless, this);
    m_button->setObjectName(QStringLiteral("copyButton"));
    m_button->setToolTip(tr("複製"));
    m_button->setAccessibleName(tr("複製"));
    m_button->setFixedWidth(16);
    row->addWidget(m_button);
    // Sets the initial symbol and colour; m_copied is already false, so no signal goes out.
    setCopied(false);
    connect(m_button, &KitButton::clicked, this, &CopyButton::copy);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CopyButton::copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_text);
    setCopied(true);
    QPointer<CopyButton> self(this);
    // With presses at 0 s and 1 s, the first reset removes the check mark at 1.4 s, and the
    // second, at 2.4 s, finds nothing to change and emits nothing.
    scheduler()(this, checkDuration, [self] {
        if (self)
            self->setCopied(false);
    });
}

void CopyButton::setCopied(bool copied)
{
    const bool changed = copied != m_copied;
    m_copied = copied;
    m_button->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_button->setLabelColor(copied ? Theme::line() : namedColor(NamedColor::SecondaryText));
    if (changed)
        Q_EMIT copiedChanged(copied);
}

} // namespace OstrelApp
