#pragma once

// The placeholder of an empty list: a large faint symbol, the page's own title
// for the empty list and, when given, a further explanation in centred lines at
// most 320 px wide.

#include <QWidget>

#include <optional>

namespace OstrelApp {

class IconView;
class TextLabel;

class EmptyState : public QWidget
{
    Q_OBJECT

public:
    static constexpr int messageWidth = 320;

    EmptyState(const QString &icon, const QString &title, const std::optional<QString> &message = std::nullopt,
               QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_title; }
    TextLabel *messageLabel() const { return m_message; }
    IconView *icon() const { return m_icon; }

private:
    IconView *m_icon;
    TextLabel *m_title;
    TextLabel *m_message = nullptr;
};

} // namespace OstrelApp
