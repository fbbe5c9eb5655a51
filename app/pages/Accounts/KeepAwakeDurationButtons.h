#pragma once

// The row of keep-awake durations: each button keeps the computer awake from
// the click on, without an end, for some hours, or until the next 09:00. Only
// the option without an end is ever highlighted, while keep-awake runs without
// one; the model's label tells when a timed one ends.

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>

namespace OstrelApp {

class AppModel;

class KeepAwakeDurationButtons final : public QWidget
{
    Q_OBJECT

public:
    struct Option
    {
        QString label;
        // None: without an end; negative: until the next 09:00 local time.
        std::optional<double> seconds;
    };

    // "無限期", "1 小時", "4 小時", "8 小時", "到明早 9 點".
    static const QList<Option> &standardOptions();

    // The duration to ask the model for: none stays none, zero or more as it is,
    // a negative value the seconds from `now` to the next 09:00 of the local
    // calendar (today's when still ahead, else tomorrow's).
    static std::optional<double> resolve(std::optional<double> seconds, const QDateTime &now);
    // Whether the option is shown as selected.
    static bool isSelected(const AppModel &model, std::optional<double> seconds);

    KeepAwakeDurationButtons(AppModel &model, QList<Option> options, QWidget *parent = nullptr);

    QList<QWidget *> buttons() const { return m_buttons; }
    // The labels of the highlighted buttons.
    QStringList selectedLabels() const;

private:
    void refresh();

    AppModel &m_model;
    QList<Option> m_options;
    QList<QWidget *> m_buttons;
};

} // namespace OstrelApp
