#pragma once

// Copies a value to the clipboard and acknowledges it with a check mark for
// 1.4 s. Every press schedules its own reset; a later press neither cancels nor
// postpones an earlier one.

#include <QWidget>

#include <chrono>
#include <functional>

namespace OstrelApp {

class KitButton;

class CopyButton : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds checkDuration{1400};

    // Runs `reset` after `delay` on the GUI thread (a seam for tests), unless
    // `context` has gone.
    using Scheduler = std::function<void(QObject *context, std::chrono::milliseconds delay, std::function<void()> reset)>;
    static void setScheduler(Scheduler scheduler);
    // Schedules through the present scheduler (the kit's other brief
    // acknowledgements use it too).
    static void schedule(QObject *context, std::chrono::milliseconds delay, std::function<void()> reset);

    explicit CopyButton(const QString &text, QWidget *parent = nullptr);

    void setText(const QString &text) { m_text = text; }
    const QString &text() const { return m_text; }
    bool isCopied() const { return m_copied; }
    KitButton *button() const { return m_button; }

    // Copies (as a press does).
    void copy();

Q_SIGNALS:
    void copiedChanged(bool copied);

private:
    void setCopied(bool copied);

    QString m_text;
    bool m_copied = false;
    KitButton *m_button;
};

} // namespace OstrelApp
