#pragma once

// Parsed release notes as the updates page and the overview show them: one
// release as a panel (heading, day, whether it is the running version or one
// not yet installed, summary and change lines with their coloured category
// labels), and the greeting after an update with the release's first lines.

#include "app/ui/DynamicColor.h"
#include "core/update/ChangelogEntry.h"

#include <QWidget>

#include <optional>

namespace OstrelApp {

class AppModel;
class KitButton;
class StatusPill;
class TextLabel;

namespace ChangelogStyle {
// The label of a category ("新增", …), empty for `Other`.
QString label(Ostrel::ChangelogEntry::Category category);
DynamicColor color(Ostrel::ChangelogEntry::Category category);
// "版本 " and the version, else the title.
QString heading(const Ostrel::ChangelogEntry &entry);
} // namespace ChangelogStyle

class ChangelogEntryView final : public QWidget
{
    Q_OBJECT

public:
    ChangelogEntryView(const Ostrel::ChangelogEntry &entry, const QString &runningVersion, QWidget *parent = nullptr);

    TextLabel *headingLabel() const { return m_heading; }
    TextLabel *dateLabel() const { return m_date; }
    StatusPill *currentPill() const { return m_current; }
    StatusPill *notInstalledPill() const { return m_notInstalled; }
    TextLabel *summaryLabel() const { return m_summary; }
    // One per item, in order: the item's text.
    QList<TextLabel *> itemLabels() const { return m_items; }
    // The category capsules, in item order (none for `Other` items).
    QList<QWidget *> capsules() const { return m_capsules; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextLabel *m_heading = nullptr;
    TextLabel *m_date = nullptr;
    StatusPill *m_current = nullptr;
    StatusPill *m_notInstalled = nullptr;
    TextLabel *m_summary = nullptr;
    QList<TextLabel *> m_items;
    QList<QWidget *> m_capsules;
};

class WhatsNewCard final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int shownItems = 5;

    WhatsNewCard(AppModel &model, const Ostrel::ChangelogEntry &entry, QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_title; }
    QList<TextLabel *> itemLabels() const { return m_items; }
    KitButton *allNotesButton() const { return m_all; }
    KitButton *dismissButton() const { return m_dismiss; }
    // "・", the category's label and "：" when it has one, and the text.
    static QString itemLine(const Ostrel::ChangelogEntry::Item &item);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextLabel *m_title;
    QList<TextLabel *> m_items;
    KitButton *m_all;
    KitButton *m_dismiss;
};

} // namespace OstrelApp
