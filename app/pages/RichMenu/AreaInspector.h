#pragma once

// The inspector of the selected area: its title (a line break in it starts a
// new line on the menu), and on a layout tab its subtitle, icon and fill, on a
// custom-picture tab its position and size in percent; then the action editor,
// and on a custom-picture tab "刪除這個區塊". Every change lands in the working
// design at once. The area is addressed by its id, so an inspector left over
// for a moment after its area went edits nothing.

#include "core/richmenu/RichMenuArea.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace OstrelApp {

class ActionEditor;
class IconPicker;
class IconView;
class KitButton;
class RichMenuEditor;
class TextLabel;

class AreaInspector : public QWidget
{
    Q_OBJECT

public:
    AreaInspector(RichMenuEditor &editor, QString areaId, bool isCustom, QWidget *parent = nullptr);

    const QString &areaId() const { return m_areaId; }
    bool isCustom() const { return m_custom; }

    // The value a position field shows for a fraction, and the fraction an
    // entered percentage stores (below 0: 0; 100 and more: 1).
    static QString percentText(double fraction);
    static double fractionFromPercent(double percent);

    QPlainTextEdit *titleField() const { return m_title; }
    QPlainTextEdit *subtitleField() const { return m_subtitle; }
    // 左, 上, 寬, 高.
    QLineEdit *positionField(int index) const { return m_position[index]; }
    KitButton *iconButton() const { return m_icon; }
    KitButton *removeIconButton() const { return m_removeIcon; }
    QComboBox *fillPicker() const { return m_fill; }
    KitButton *colorButton() const { return m_color; }
    KitButton *photoButton() const { return m_photo; }
    TextLabel *photoChosen() const { return m_photoChosen; }
    ActionEditor *actionEditor() const { return m_action; }
    KitButton *deleteButton() const { return m_delete; }
    KitButton *doneButton() const { return m_done; }
    IconPicker *iconPicker() const { return m_picker; }

    void openIconPicker();

    // The colour panel (tests put their own in): the chosen colour, invalid when cancelled.
    using ColorPanel = std::function<QColor(QWidget *parent, const QColor &initial)>;
    static void setColorPanel(ColorPanel panel);

    void refresh();

private:
    const Ostrel::RichMenuArea *area() const;
    void change(const std::function<void(Ostrel::RichMenuArea &)> &edit);
    void commitPosition(int index);

    RichMenuEditor &m_editor;
    QString m_areaId;
    bool m_custom;
    QPlainTextEdit *m_title = nullptr;
    QPlainTextEdit *m_subtitle = nullptr;
    QLineEdit *m_position[4] = {nullptr, nullptr, nullptr, nullptr};
    KitButton *m_icon = nullptr;
    IconView *m_iconPreview = nullptr;
    KitButton *m_removeIcon = nullptr;
    QComboBox *m_fill = nullptr;
    QWidget *m_colorRow = nullptr;
    KitButton *m_color = nullptr;
    QWidget *m_photoBox = nullptr;
    KitButton *m_photo = nullptr;
    TextLabel *m_photoChosen = nullptr;
    ActionEditor *m_action = nullptr;
    KitButton *m_delete = nullptr;
    KitButton *m_done = nullptr;
    IconPicker *m_picker = nullptr;
    bool m_refreshing = false;
};

} // namespace OstrelApp
