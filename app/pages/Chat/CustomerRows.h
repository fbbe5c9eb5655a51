#pragma once

// The rows of the conversations page's customer column: one customer's
// conversation (CustomerRow) and one open request for staff (HandoffRow). Both
// show what the page hands them, draw the selected look, answer a click anywhere
// in their rectangle (`clicked`) and, when the page lists every account, show the
// row's account as a badge.

#include "app/model/AccountRuntime.h"
#include "app/ui/DynamicColor.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace OstrelApp {

class KitButton;

// The shared frame: selection fill, whole-rectangle click.
class ChatRowFrame : public QWidget
{
    Q_OBJECT

public:
    explicit ChatRowFrame(bool selected, QWidget *parent = nullptr);
    bool isSelected() const { return m_selected; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_selected;
};

class CustomerRow : public ChatRowFrame
{
    Q_OBJECT

public:
    CustomerRow(const AccountRuntime::ConversationSummary &summary, bool selected, AccountRuntime *account,
                QWidget *parent = nullptr);

    const AccountRuntime::ConversationSummary &summary() const { return m_summary; }
    // Today: the short time; yesterday: "昨天"; otherwise abbreviated month and day.
    static QString relativeTime(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTime());

private:
    AccountRuntime::ConversationSummary m_summary;
};

class HandoffRow : public ChatRowFrame
{
    Q_OBJECT

public:
    HandoffRow(const Ostrel::HandoffRequest &request, const QString &name, bool replied, bool selected,
               AccountRuntime *account, std::function<void()> onResolve, QWidget *parent = nullptr);

    const Ostrel::HandoffRequest &request() const { return m_request; }
    KitButton *resolveButton() const { return m_resolve; }

private:
    Ostrel::HandoffRequest m_request;
    KitButton *m_resolve;
};

// The account badge of rows in all-accounts mode: a 7 px square in the account's
// colour and its name.
QWidget *makeAccountBadge(const AccountRuntime &account, QWidget *parent);

// A small capsule of a short data text (reason labels, tags).
class MiniPill : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxWidth = 84;
    MiniPill(const QString &text, DynamicColor color, QWidget *parent = nullptr);
    const QString &text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    DynamicColor m_color;
};

} // namespace OstrelApp
