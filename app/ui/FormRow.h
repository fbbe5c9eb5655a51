#pragma once

// One row of a settings form: a 190 px label column (label, and a help text
// under it that wraps to its full height) and the control filling the rest from
// the column line. The row is centre- or top-aligned; a top-aligned row starts
// its label column 5 px lower.

#include <QWidget>

#include <optional>

namespace OstrelApp {

class TextLabel;

class FormRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int labelWidth = 190;
    static constexpr int spacing = 20;

    enum class Alignment { Center, Top };

    FormRow(const QString &label, const std::optional<QString> &help, Alignment alignment, QWidget *control,
            QWidget *parent = nullptr);

    TextLabel *label() const { return m_label; }
    TextLabel *help() const { return m_help; }
    QWidget *labelColumn() const { return m_column; }
    QWidget *control() const { return m_control; }

private:
    QWidget *m_column;
    TextLabel *m_label;
    TextLabel *m_help = nullptr;
    QWidget *m_control;
};

} // namespace OstrelApp
