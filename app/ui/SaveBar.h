#pragma once

// The floating bar of unsaved settings: "有尚未儲存的變更" with "還原" and
// "儲存變更" (Ctrl+S, only while the bar is on screen, since the shortcut
// belongs to its button). The page frame shows it while the model's settings
// differ from what is saved (SettingsEditing); a save that failed is said in red under the text.

#include <QWidget>

#include <optional>

namespace OstrelApp {

class SettingsEditing;
class KitButton;
class TextLabel;

class SaveBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumWidth = 560;

    explicit SaveBar(SettingsEditing &editing, QWidget *parent = nullptr);

    KitButton *revertButton() const { return m_revert; }
    KitButton *saveButton() const { return m_save; }
    TextLabel *failureLabel() const { return m_failure; }
    void setFailure(const std::optional<QString> &failure);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextLabel *m_failure;
    KitButton *m_revert;
    KitButton *m_save;
};

} // namespace OstrelApp
