#pragma once

// The head of a page: its 40 px icon badge, title and subtitle, and optional
// controls at the right end.

#include "app/ui/DynamicColor.h"

#include <QWidget>

class QHBoxLayout;

namespace OstrelApp {

class IconBadge;
class TextLabel;

class PageHeader : public QWidget
{
    Q_OBJECT

public:
    // What the page catalogue says of a page.
    struct Info
    {
        QString icon;
        DynamicColor tint;
        QString title;
        QString subtitle;
    };

    explicit PageHeader(const Info &info, QWidget *accessory = nullptr, QWidget *parent = nullptr);

    IconBadge *badge() const { return m_badge; }
    TextLabel *title() const { return m_title; }
    TextLabel *subtitle() const { return m_subtitle; }
    QWidget *accessory() const { return m_accessory; }

private:
    IconBadge *m_badge;
    TextLabel *m_title;
    TextLabel *m_subtitle;
    QWidget *m_accessory;
};

} // namespace OstrelApp
