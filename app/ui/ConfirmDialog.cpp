/*
 * Asks for confirmation through a window-modal message box, or takes an answer stored beforehand.
 * ask() records the request, then uses up a waiting answer if there is one, and otherwise opens
 * the box and returns at once. The stored answer and the last request are function-local statics
 * shared by the whole process.
 */
#include "app/ui/ConfirmDialog.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace OstrelApp::ConfirmDialog {

namespace {

std::optional<Answer> &nextAnswer()
{
    static std::optional<Answer> answer;
    return answer;
}

std::optional<Request> &last()
{
    static std::optional<Request> request;
    return request;
}

} // namespace

void ask(QWidget *parent, const Request &request, std::function<void()> confirmed)
{
    last() = request;
    // The exchange empties the slot, so a stored answer serves one request and the next one shows
    // a dialog again.
    if (const std::optional<Answer> answer = std::exchange(nextAnswer(), std::nullopt)) {
        if (*answer == Answer::Confirm)
            confirmed();
        return;
    }
    auto *box = new QMessageBox(parent ? parent->window() : nullptr);
    box->setObjectName(QStringLiteral("confirmDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(request.destructive ? QMessageBox::Warning : QMessageBox::Question);
    box->setText(request.title);
    box->setInformativeText(request.message);
    QPushButton *action =
        box->addButton(request.action, request.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Enter and Escape both end in Cancel, so a stray key press does not run the action.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    const bool hasContext = parent != nullptr;
    // The pointer turns null when the parent is destroyed. hasContext tells that case from a call
    // made without a parent, where the action may still run.
    QPointer<QWidget> context(parent);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [action, hasContext, context, confirmed](QAbstractButton *clicked) {
                         if (clicked == action && (!hasContext || context))
                             confirmed();
                     });
    box->open();
}

void setNextAnswer(Answer answer)
{
    nextAnswer() = answer;
}

std::optional<Request> lastRequest()
{
    return last();
}

} // namespace OstrelApp::ConfirmDialog
