#pragma once

// A display name as a circle with its initial, on one of nine colours chosen
// from the name alone (the same name gets the same colour everywhere, on every
// launch).

#include "app/ui/DynamicColor.h"

#include <QList>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace OstrelApp {

class Avatar : public QWidget
{
    Q_OBJECT

public:
    Avatar(const QString &name, qreal size, QWidget *parent = nullptr);

    // Blue, purple, pink, orange, teal, indigo, mint, cyan, brown.
    static const QList<DynamicColor> &palette();
    // The first grapheme of the name trimmed of spaces and tabs; "?" when nothing is left.
    static QString initial(const QString &name);
    // h = h * 31 + scalar over the untrimmed name's Unicode scalars, wrapping in
    // 64 bits; the index is the magnitude of h's remainder by 9.
    static qint64 hash(const QString &name);
    static int paletteIndex(const QString &name);
    static int indexForHash(qint64 hash);

    // The circle of the name in `circle`, as the widget draws it (list delegates).
    static void paint(QPainter &painter, const QRectF &circle, const QString &name);

    const QString &name() const { return m_name; }
    void setName(const QString &name);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_size;
};

} // namespace OstrelApp
