#pragma once

// A confirmation before something that cannot be undone: a window-modal message
// box with the title, the message, the one action button and Cancel. It never
// blocks the caller: the action runs when the user confirms. Tests answer in
// advance (setNextAnswer), so no dialog appears and the answer is taken at once.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace OstrelApp::ConfirmDialog {

enum class Answer { Confirm, Cancel };

struct Request
{
    QString title;
    QString message;
    QString action;
    bool destructive = false;
};

// Shows the request over `parent`'s window; `confirmed` runs once, only when the
// user takes the action, and not once `parent` has gone.
void ask(QWidget *parent, const Request &request, std::function<void()> confirmed);

// The answer to the next request, instead of showing it (tests).
void setNextAnswer(Answer answer);
// The last request asked since the process started (tests).
std::optional<Request> lastRequest();

} // namespace OstrelApp::ConfirmDialog
