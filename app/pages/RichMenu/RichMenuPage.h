#pragma once

// The rich-menu page of the current account: what the account shows under its
// chat, and what it answers when a button is pressed. Three sections behind
// one segmented control: the designs with publishing to LINE, the content
// decks and the hosted image space. The page keeps only which section shows;
// each section follows the current account (the page hands it the account
// when the current account changes) and starts from its own state when shown.

#include "app/ui/PageScaffold.h"
#include "core/richmenu/RichMenuDesign.h"

#include <QPointer>

namespace OstrelApp {

class AppModel;
class Callout;
class RichMenuEditor;
class RichMenuListSection;
class SegmentedControl;

class RichMenuPage : public PageScaffold
{
    Q_OBJECT

public:
    enum class Section { Menus, Decks, Media };
    Q_ENUM(Section)

    // "選單", "回覆內容庫", "圖片空間": the raw value is the label.
    static QString label(Section section);
    static std::optional<Section> sectionFromLabel(const QString &label);
    static constexpr int pickerMaxWidth = 420;

    explicit RichMenuPage(AppModel &model, QWidget *parent = nullptr, Section section = Section::Menus);

    Section section() const { return m_section; }
    void setSection(Section section);
    SegmentedControl *picker() const { return m_picker; }
    Callout *accountCallout() const { return m_callout; }
    // The section shown.
    QWidget *sectionView() const { return m_view; }
    RichMenuListSection *listSection() const;

    // The designer on a design of the page's account (shown window-modal).
    RichMenuEditor *openEditor(const Ostrel::RichMenuDesign &design);
    RichMenuEditor *editor() const;

private:
    void followAccount();
    void showSection();

    AppModel &m_model;
    Section m_section;
    QString m_accountId;
    Callout *m_callout;
    SegmentedControl *m_picker;
    QWidget *m_holder;
    QPointer<QWidget> m_view;
};

} // namespace OstrelApp
