#pragma once

// The left column of the main window: the account switcher, the fifteen pages in
// four sections (some rows count what waits for the user), and a footer that
// stays at the bottom: the support link and the version (or the update notice),
// the name with the overall status, and the switches of automatic replies (of
// the current account) and keep-awake. A click on a row selects its page; the
// selection lives in the model.

#include "app/model/Page.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QScrollArea;

namespace OstrelApp {

class AccountSwitcher;
class AppModel;
class CountBadge;
class Dot;
class ElidedLabel;
class IconView;
class KitButton;
class RowButton;
class Switch;

class Sidebar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumColumnWidth = 210;
    static constexpr int idealColumnWidth = 224;
    static constexpr int maximumColumnWidth = 260;
    // The divider between the column and the page, at the column's right edge.
    static constexpr int dividerWidth = 1;

    explicit Sidebar(AppModel &model, QWidget *parent = nullptr);

    // The section headers, in display order, each with its pages.
    static const QList<std::pair<QString, QList<Page>>> &sections();

    RowButton *row(Page page) const { return m_rows.value(page); }
    CountBadge *badge(Page page) const { return m_badges.value(page); }
    std::optional<Page> hovered() const { return m_hovered; }
    AccountSwitcher *switcher() const { return m_switcher; }
    KitButton *versionButton() const { return m_version; }
    Switch *autoReplySwitch() const { return m_autoReply; }
    Switch *keepAwakeSwitch() const { return m_keepAwake; }
    ElidedLabel *statusLabel() const { return m_status; }
    IconView *keepAwakeIcon() const { return m_cup; }
    QScrollArea *scrollArea() const { return m_scroll; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    RowButton *makeRow(Page page);
    QWidget *makeFooter();
    void setHovered(Page page, bool entering);
    void follow();
    void fitSupportLine();

    AppModel &m_model;
    QScrollArea *m_scroll;
    AccountSwitcher *m_switcher;
    QHash<Page, RowButton *> m_rows;
    QHash<Page, ElidedLabel *> m_titles;
    QHash<Page, CountBadge *> m_badges;
    std::optional<Page> m_hovered;
    KitButton *m_version = nullptr;
    QWidget *m_supportLink = nullptr;
    QHBoxLayout *m_supportLine = nullptr;
    QHBoxLayout *m_identityLine = nullptr;
    QWidget *m_fade = nullptr;
    Dot *m_statusDot = nullptr;
    ElidedLabel *m_status = nullptr;
    Switch *m_autoReply = nullptr;
    Switch *m_keepAwake = nullptr;
    IconView *m_cup = nullptr;
};

} // namespace OstrelApp
