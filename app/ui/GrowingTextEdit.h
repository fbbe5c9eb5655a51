#pragma once

// A multi-line editor in the editor style that grows with its text: its height
// is that of its lines, never below the minimum, and (when given) never above
// the maximum, past which it scrolls.

#include <QPlainTextEdit>

#include <optional>

namespace OstrelApp {

class GrowingTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit GrowingTextEdit(int minHeight, std::optional<int> maxHeight = std::nullopt, bool monospaced = false,
                             QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height the present text asks for.
    int contentHeight() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    int m_minHeight;
    std::optional<int> m_maxHeight;
};

} // namespace OstrelApp
