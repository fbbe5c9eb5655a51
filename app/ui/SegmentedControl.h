#pragma once

// A row of mutually exclusive segments. The selection may be none (index -1):
// a value that matches no segment shows no segment as chosen. A click, or the
// Left and Right arrow keys when focused, chooses a segment and emits
// `activated`; `currentIndexChanged` follows every change of the index.

#include <QStringList>
#include <QWidget>

namespace OstrelApp {

class SegmentedControl : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList &segments = {}, QWidget *parent = nullptr);

    const QStringList &segments() const { return m_segments; }
    void setSegments(const QStringList &segments);
    int currentIndex() const { return m_index; }
    // Any index outside the segments means none.
    void setCurrentIndex(int index);
    // The rectangle of a segment.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void currentIndexChanged(int index);
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void choose(int index);
    qreal segmentWidth(int index) const;

    QStringList m_segments;
    int m_index = -1;
};

} // namespace OstrelApp
