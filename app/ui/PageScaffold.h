#pragma once

// The frame of a page: the header and the page's cards in one scrolling column,
// at most 940 px wide (insets included) and centred, on the page background.
// A page that edits settings reserves 96 px at the bottom and shows the save bar
// while the settings are unsaved (SettingsEditing); any other page never shows it.

#include "app/ui/PageHeader.h"

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace OstrelApp {

class SettingsEditing;
class SaveBar;

class PageScaffold : public QWidget
{
    Q_OBJECT

public:
    static constexpr int columnWidth = 940;
    static constexpr int sideInset = 32;
    static constexpr int topInset = 26;
    static constexpr int editingBottomInset = 96;
    static constexpr int bottomInset = 32;
    static constexpr int barGap = 20;

    PageScaffold(SettingsEditing &editing, const PageHeader::Info &header, bool editsSettings, QWidget *accessory = nullptr,
                 QWidget *parent = nullptr);

    // Appends a row (a card) to the column.
    void addContent(QWidget *widget);
    QVBoxLayout *contentLayout() const { return m_content; }

    PageHeader *header() const { return m_header; }
    QWidget *column() const { return m_column; }
    QScrollArea *scrollArea() const { return m_scroll; }
    SaveBar *saveBar() const { return m_bar; }
    // Whether the bar is (or is on its way) on screen.
    bool isSaveBarShown() const { return m_barShown; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followModel();
    QRect barGeometry(bool shown) const;

    SettingsEditing &m_editing;
    const bool m_editsSettings;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QVBoxLayout *m_content;
    PageHeader *m_header;
    SaveBar *m_bar = nullptr;
    QPointer<QPropertyAnimation> m_animation;
    bool m_barShown = false;
};

} // namespace OstrelApp
