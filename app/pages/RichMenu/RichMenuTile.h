#pragma once

// A plain, borderless button whose face is made of other widgets (a theme's
// swatch with its name, a layout's diagram with its name): it draws no bezel,
// only a focus ring while it has the keyboard focus, and Space or Return
// presses it.

#include <QAbstractButton>

class QVBoxLayout;

namespace OstrelApp {

class RichMenuTile : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RichMenuTile(QWidget *parent = nullptr);

    // The face, 3 px between its parts; the parts take no pointer input.
    void addPart(QWidget *part);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QVBoxLayout *m_face;
};

} // namespace OstrelApp
