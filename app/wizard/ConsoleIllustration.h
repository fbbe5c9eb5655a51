#pragma once

// A drawn mock-up of two panels of LINE's web consoles, so the user knows where
// to click without leaving the wizard: window title, tabs (the active one
// underlined), and rows of label and value, the ones to copy or change framed
// in red. Drawn from shapes and texts only; the values that stand for the
// user's own data are samples.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace OstrelApp {

class ConsoleIllustration final : public QWidget
{
public:
    enum class Kind { Credentials, ResponseSettings };

    struct Row
    {
        QString label;
        QString value;
        bool highlighted = false;
    };
    struct Panel
    {
        QString title;
        QStringList tabs;
        int activeTab = 0;
        QList<Row> rows;
        QString caption;
    };

    explicit ConsoleIllustration(Kind kind, QWidget *parent = nullptr);

    static QList<Panel> panels(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace OstrelApp
