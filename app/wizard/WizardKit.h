#pragma once

// Small pieces the setup wizard's steps share: plain and tinted surfaces, the
// environment step's check row, chat bubbles, the row that waits for a message
// and web links.

#include "app/ui/DynamicColor.h"
#include "app/ui/FillWidget.h"
#include "app/ui/FilledPanel.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace OstrelApp {

class IconView;
class KitButton;
class Spinner;
class TextLabel;

// A rounded rectangle filled with a colour at an opacity, holding a column.
class TintedBox : public FilledPanel
{
public:
    TintedBox(const DynamicColor &color, qreal opacity, qreal radius, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }

private:
    QVBoxLayout *m_column;
};

// One line of a checklist of the computer: a green check, a red cross, or (while
// the check still runs) a dotted circle; the title, the detail and, when not
// met, a hint in orange.
class CheckRow : public QWidget
{
public:
    enum class State { Met, NotMet, Checking };

    explicit CheckRow(const QString &title, QWidget *parent = nullptr);
    void show(State state, const QString &detail, const QString &hint = {});

    State state() const { return m_state; }
    IconView *symbol() const { return m_symbol; }
    TextLabel *title() const { return m_title; }
    TextLabel *detail() const { return m_detail; }
    // Shown only when not met and a hint is given.
    TextLabel *hint() const { return m_hint; }

private:
    State m_state = State::Checking;
    IconView *m_symbol;
    TextLabel *m_title;
    TextLabel *m_detail;
    TextLabel *m_hint;
};

// A chat bubble: the text at 13.5 px on a rounded rectangle of radius 14.
class Bubble : public FilledPanel
{
public:
    static constexpr int maximumTextWidth = 380;

    Bubble(const QString &text, const DynamicColor &fill, qreal opacity, QWidget *parent = nullptr);
    void setText(const QString &text);
    TextLabel *label() const { return m_label; }

private:
    TextLabel *m_label;
};

// A small spinner and a secondary text: waiting for something to arrive.
class WaitingRow : public QWidget
{
public:
    explicit WaitingRow(QWidget *parent = nullptr);
    TextLabel *text() const { return m_text; }

private:
    Spinner *m_spinner;
    TextLabel *m_text;
};

// A card row that waits for something and then shows what came: the waiting row
// above a result widget named `resultName` (the step shows one or the other), and
// the result's column for the step to fill.
struct WaitingColumn
{
    QWidget *row;
    WaitingRow *waiting;
    QWidget *result;
    QVBoxLayout *resultColumn;
};
WaitingColumn waitingColumn(const QString &resultName);

// A link in blue that opens a web address in the browser; nothing for an
// address that is not a valid one.
KitButton *webLink(const QString &title, const QUrl &url, qreal pixels = 12, QWidget *parent = nullptr);

} // namespace OstrelApp
