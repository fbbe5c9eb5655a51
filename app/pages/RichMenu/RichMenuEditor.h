#pragma once

// The rich-menu designer: a window-modal sheet that edits one design as a
// working copy. The header names the menu and, for a tabbed menu, switches
// tabs; the left panel picks the size, theme, tabs and each tab's layout or
// picture; the canvas shows the tab as the renderer draws it for LINE, with
// its areas to select (and, on a custom-picture tab, to draw, move and
// resize); the inspector edits the selected area or the whole menu; the
// footer sums up the validator's findings and offers the phone preview,
// "取消" and "儲存".
//
// The sheet belongs to the account it was opened for: its pictures, decks and
// settings are that account's, and "儲存" stores into that account (a gone
// account is a failure shown in the footer). A save that fails keeps the
// sheet open with every edit. The window's "儲存" is the footer's save: what
// asked stays where it is while it runs. While the design differs from what the sheet
// opened with, "取消" asks "放棄修改？", and the window asks before a page
// change, an account switch, a close or a quit drops it.

#include "app/pages/RichMenu/RichMenuEditorState.h"
#include "app/window/PendingSheet.h"
#include "core/richmenu/RichMenuIssue.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <optional>

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class Callout;
class KitButton;
class RichMenuCanvasColumn;
class RichMenuEditorHeader;
class RichMenuInspector;
class RichMenuLeftPanel;
class RichMenuRenderQueue;
class TextLabel;
class IconView;

class RichMenuEditor : public QDialog, public PendingSheet
{
    Q_OBJECT

public:
    static constexpr int minimumWidth = 1260;
    static constexpr int minimumHeight = 820;
    static constexpr int leftPanelWidth = 270;
    static constexpr int inspectorWidth = 320;

    RichMenuEditor(AppModel &model, QString accountId, Ostrel::RichMenuDesign design, QWidget *parent = nullptr);
    ~RichMenuEditor() override;

    AppModel &model() const { return m_model; }
    const QString &accountId() const { return m_accountId; }
    // The account the sheet was opened for; none once it is gone.
    AccountRuntime *runtime() const;
    // That account's rich-menu picture folder (empty once it is gone).
    QString photoDir() const;

    const RichMenuEditorState &state() const { return m_state; }
    // Every change of the working state goes through here; the views follow.
    void edit(const std::function<void(RichMenuEditorState &)> &change);

    // The validator's findings for the working design (decks of the sheet's account).
    QList<Ostrel::RichMenuIssue> issues() const;
    const QImage &rendered() const;
    RichMenuRenderQueue &renderQueue() const { return *m_render; }

    RichMenuEditorHeader *header() const { return m_header; }
    RichMenuLeftPanel *leftPanel() const { return m_leftPanel; }
    RichMenuCanvasColumn *canvasColumn() const { return m_canvas; }
    RichMenuInspector *inspector() const { return m_inspector; }
    KitButton *saveButton() const { return m_save; }
    KitButton *cancelButton() const { return m_cancel; }
    KitButton *previewButton() const { return m_preview; }
    TextLabel *summaryLabel() const { return m_summary; }
    const std::optional<QString> &failure() const { return m_failureText; }
    // A save is being written.
    bool isSaving() const { return m_saving; }

    // The footer's actions.
    void save();
    void cancel();
    void showPreview();

    // A picture chosen in the file panel is copied into the account's folder
    // off the GUI thread; `taken` then gets its file name while the sheet is
    // still there. A cancelled panel or a picture that cannot be read or
    // written changes nothing.
    void importPicture(const QString &message, std::function<void(const QString &fileName)> taken);
    // Pictures being copied now.
    int importsInFlight() const { return m_imports; }
    // The file panel (tests put their own in): the chosen path, empty when cancelled.
    using OpenPanel = std::function<QString(QWidget *parent, const QString &message)>;
    static void setOpenPanel(OpenPanel panel);

    bool hasEdits() const override { return m_state.hasEdits(); }
    bool saveEdits() override;
    void discardEdits() override;

Q_SIGNALS:
    // After every change of the working state (design, tab shown or selection).
    void stateChanged();
    void renderedChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void reject() override;

private:
    void refreshFooter();
    void requestRender(bool now);
    void showFailure(const std::optional<QString> &failure);
    void finishSave(const std::optional<QString> &failure);

    AppModel &m_model;
    QString m_accountId;
    RichMenuEditorState m_state;
    RichMenuRenderQueue *m_render = nullptr;
    RichMenuEditorHeader *m_header = nullptr;
    RichMenuLeftPanel *m_leftPanel = nullptr;
    RichMenuCanvasColumn *m_canvas = nullptr;
    RichMenuInspector *m_inspector = nullptr;
    IconView *m_summaryIcon = nullptr;
    TextLabel *m_summary = nullptr;
    KitButton *m_preview = nullptr;
    KitButton *m_cancel = nullptr;
    KitButton *m_save = nullptr;
    QWidget *m_failureBox = nullptr;
    Callout *m_failure = nullptr;
    std::optional<QString> m_failureText;
    bool m_discarding = false;
    bool m_saving = false;
    int m_imports = 0;
    QString m_photoDir;
};

} // namespace OstrelApp
