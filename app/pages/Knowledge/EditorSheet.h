#pragma once

// The one shape of the knowledge page's editor sheets: a fixed window-modal
// sheet on the card surface, a header row that starts with the editor's badge,
// the content between two full-width dividers and a footer that ends in
// "取消" (Escape) and the prominent save button (Return while it is enabled).
//
// The editor works on its own copy; saving hands the copy to the caller's
// save action, which writes it off the GUI thread: while it runs the save
// button is off and reads "儲存中…". A save that fails keeps the sheet open
// with the failure in a red callout above the footer, and everything typed
// stays as it was, so the user can try again or cancel; a save that succeeds
// closes the sheet. While what is typed differs from what it was opened with,
// the window asks before a page change, an account switch, a close or a quit
// drops it; its "儲存" is the save button's, so whatever asked stays where it
// is while the write runs and the sheet closes once it is stored (or stays
// and says why).

#include "app/ui/DynamicColor.h"
#include "app/window/PendingSheet.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace OstrelApp {

class Callout;
class KitButton;

class EditorSheet : public QDialog, public PendingSheet
{
    Q_OBJECT

public:
    KitButton *saveButton() const { return m_save; }
    KitButton *cancelButton() const { return m_cancel; }
    // Shown while the last save failed.
    Callout *failureCallout() const { return m_failure; }
    const std::optional<QString> &failure() const { return m_failureText; }

    // The save button's action (also Return while it is enabled); nothing
    // while a save is under way.
    void save();
    bool isSaving() const { return m_saving; }

    // The window's "儲存": the save button's save. True only when the copy
    // was taken at once and the sheet is closed (a caller that writes nothing,
    // such as the booking fields' working copy); while a write runs, false.
    bool saveEdits() override;
    void discardEdits() override;

protected:
    EditorSheet(const QString &objectName, QSize size, const QString &badge, const DynamicColor &badgeColor,
                QWidget *parent);

    // The header row, after the badge (12 px between items, 20 px insets).
    QHBoxLayout *headerRow() const { return m_headerRow; }
    // The footer row, before the two buttons (16 px insets).
    QHBoxLayout *footerRow() const { return m_footerRow; }
    // Call once from the constructor, with the content between the dividers.
    void setContent(QWidget *content, const QString &saveText);
    // Re-evaluates whether saving is possible; call after every edit.
    void refreshSaveButton();

    virtual bool canSave() const = 0;
    // Hands the working copy to the caller; the failure text, or nothing.
    virtual QCoro::Task<std::optional<QString>> commit() = 0;
    // Whether a Return typed in `focus` belongs to that control alone.
    virtual bool keepsReturn(QWidget *focus) const;

    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showFailure(const std::optional<QString> &failure);

    QVBoxLayout *m_column;
    QHBoxLayout *m_headerRow;
    QHBoxLayout *m_footerRow;
    QWidget *m_failureBox = nullptr;
    Callout *m_failure = nullptr;
    KitButton *m_cancel = nullptr;
    KitButton *m_save = nullptr;
    std::optional<QString> m_failureText;
    QString m_saveText;
    bool m_saving = false;
    // The last save ended stored.
    bool m_stored = false;
};

} // namespace OstrelApp
