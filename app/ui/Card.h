#pragma once

// The titled panel every page groups its content in: an optional header (icon
// badge, title, subtitle, accessory) over a full-width divider, then the body.
// Rows bring their own insets. Without a title there is neither header nor
// divider and the body starts at the card's top edge.

#include "app/ui/DynamicColor.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace OstrelApp {

class IconBadge;
class TextLabel;

class Card : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal radius = 12;

    struct Header
    {
        QString title;
        std::optional<QString> subtitle;
        std::optional<QString> icon;
        DynamicColor tint;
    };

    // A card without a header.
    explicit Card(QWidget *parent = nullptr);
    explicit Card(Header header, QWidget *parent = nullptr);

    // Controls at the right end of the header (a card with a title only).
    void setAccessory(QWidget *accessory);
    // The body's column, without margins or spacing of its own.
    QVBoxLayout *body() const { return m_body; }
    void addRow(QWidget *row);

    bool hasHeader() const { return m_titleLabel != nullptr; }
    TextLabel *titleLabel() const { return m_titleLabel; }
    TextLabel *subtitleLabel() const { return m_subtitleLabel; }
    IconBadge *badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_body = nullptr;
    QHBoxLayout *m_headerRow = nullptr;
    TextLabel *m_titleLabel = nullptr;
    TextLabel *m_subtitleLabel = nullptr;
    IconBadge *m_badge = nullptr;
};

} // namespace OstrelApp
