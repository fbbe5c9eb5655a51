#include "app/window/UnsavedChanges.h"

#include "app/model/AppModel.h"
#include "app/window/PendingSheet.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace OstrelApp::UnsavedChanges {

namespace {

std::optional<Answer> &nextAnswer()
{
    static std::optional<Answer> answer;
    return answer;
}

int &asked()
{
    static int count = 0;
    return count;
}

Answer ask(QWidget *parent)
{
    ++asked();
    if (const std::optional<Answer> answer = std::exchange(nextAnswer(), std::nullopt))
        return *answer;
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Vorsk"));
    box.setText(QCoreApplication::translate("UnsavedChanges", "有尚未儲存的變更"));
    box.setInformativeText(QCoreApplication::translate("UnsavedChanges", "要先儲存這些變更嗎？不儲存的話，變更會被捨棄。"));
    QPushButton *save = box.addButton(QCoreApplication::translate("UnsavedChanges", "儲存"), QMessageBox::AcceptRole);
    QPushButton *discard =
        box.addButton(QCoreApplication::translate("UnsavedChanges", "不儲存"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QCoreApplication::translate("UnsavedChanges", "取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return Answer::Save;
    if (box.clickedButton() == discard)
        return Answer::Discard;
    return Answer::Cancel;
}

} // namespace

bool resolveSheets(const QWidget *within)
{
    QList<QPointer<QDialog>> sheets;
    for (QDialog *dialog : PendingSheet::withEdits(within))
        sheets << dialog;
    for (const QPointer<QDialog> &dialog : sheets) {
        // Asked one after another: an earlier answer may have closed this one.
        auto *sheet = dialog ? dynamic_cast<PendingSheet *>(dialog.data()) : nullptr;
        if (!sheet || !dialog->isVisible() || !sheet->hasEdits())
            continue;
        switch (ask(dialog.data())) {
        case Answer::Save:
            // A save that failed keeps the sheet open, saying why: stay.
            if (!sheet->saveEdits())
                return false;
            break;
        case Answer::Discard:
            sheet->discardEdits();
            break;
        case Answer::Cancel:
            return false;
        }
    }
    return true;
}

bool resolve(AppModel &model, QWidget *parent, std::function<void()> onceSaved)
{
    if (!resolveSheets(nullptr))
        return false;
    if (!model.isSettingsDirty())
        return true;
    switch (ask(parent)) {
    case Answer::Save:
        // Written off the GUI thread, the window going on meanwhile: the caller
        // stays for now, and what was asked goes on by itself once the save
        // took. A save that failed leaves the edits unsaved and the save bar
        // says why: nothing goes on.
        QCoro::connect(model.saveSettings(), &model, [onceSaved = std::move(onceSaved)](bool saved) {
            if (saved && onceSaved)
                onceSaved();
        });
        return false;
    case Answer::Discard:
        model.revertSettings();
        return true;
    case Answer::Cancel:
        return false;
    }
    return false;
}

void setNextAnswer(Answer answer)
{
    nextAnswer() = answer;
}

int questionsAsked()
{
    return asked();
}

} // namespace OstrelApp::UnsavedChanges

namespace OstrelApp::UnsavedChanges {

bool switchAccount(AppModel &model, const QString &accountId, QWidget *parent, QObject *context,
                   std::function<void()> then)
{
    if (accountId == model.currentId() || !model.runtime(accountId)) {
        // Nothing changes: the model ignores it.
        model.selectAccount(accountId);
        if (then)
            then();
        return true;
    }
    const QPointer<AppModel> asked(&model);
    const QPointer<QWidget> over(parent);
    const QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    const auto onceSaved = [asked, accountId, over, guard, guarded, then] {
        // Asked again from the start: edits typed while the save ran are asked
        // about, and an account removed meanwhile is not made current.
        if (!asked || (guarded && !guard))
            return;
        switchAccount(*asked, accountId, over.data(), guard.data(), then);
    };
    if (!resolve(model, parent, onceSaved))
        return false;
    model.selectAccount(accountId);
    if (then)
        then();
    return true;
}

} // namespace OstrelApp::UnsavedChanges
