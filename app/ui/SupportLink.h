#pragma once

// A one-line link to the maker's video channel: a pink heart, the caption
// (darker while the pointer is over it) and an arrow; the whole row is the
// button.

#include <QAbstractButton>

namespace OstrelApp {

class SupportLink : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SupportLink(const QString &caption, QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    // The caption as drawn at the present width (one line).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF textBox() const;

    bool m_hovering = false;
};

} // namespace OstrelApp
