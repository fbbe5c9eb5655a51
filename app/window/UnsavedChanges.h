#pragma once

// Before the account is switched, the window closed or the program quit while
// the save bar shows unsaved settings or an open sheet holds edits, and before
// the page changes under a sheet with edits: the user chooses to save them,
// discard them or stay. Without unsaved edits nothing is asked.

#include <QString>

#include <functional>

#include <optional>

class QObject;
class QWidget;

namespace OstrelApp {

class AppModel;

namespace UnsavedChanges {

enum class Answer { Save, Discard, Cancel };

// True when the caller may go on at once: nothing was unsaved, or the edits
// were discarded (a sheet's edits also when its own save took). Every open
// sheet with edits first, one question each, then the settings under the save
// bar. When the settings are to be saved the answer is false: they are written
// off the GUI thread, and `onceSaved` runs once that took, to ask for the same
// thing again; after a refused save nothing runs (the save bar says why).
bool resolve(AppModel &model, QWidget *parent, std::function<void()> onceSaved = {});
// Only the open sheets with edits whose chain of parents reaches `within`
// (all of them when null), each asked over its sheet.
bool resolveSheets(const QWidget *within);

// Tests: the answer the next question gets without being shown.
void setNextAnswer(Answer answer);
// How many times the user was asked in this run (tests).
int questionsAsked();

} // namespace UnsavedChanges

} // namespace OstrelApp

namespace OstrelApp::UnsavedChanges {

// The one way the views make another account current (the account switcher
// and menu, the tray panel, the overview's rows, the accounts page, the
// conversations page's all-accounts list): once unsaved edits are settled (asks
// only when the account is another one). `then` runs after the switch, at once
// or once the settings the user chose to save are stored (not when `context`,
// given, is gone by then). True when switched at once; false when the user
// stayed or the switch waits for the save.
bool switchAccount(AppModel &model, const QString &accountId, QWidget *parent, QObject *context = nullptr,
                   std::function<void()> then = {});

} // namespace OstrelApp::UnsavedChanges
