#pragma once

// Before the account is switched, the window closed or the program quit while
// the save bar shows unsaved settings or an open sheet holds edits, and before
// the page changes under a sheet with edits: the user chooses to save them,
// discard them or stay. Without unsaved edits nothing is asked.

#include <QString>

#include <optional>

class QWidget;

namespace OstrelApp {

class AppModel;

namespace UnsavedChanges {

enum class Answer { Save, Discard, Cancel };

// True when the caller may go on: nothing was unsaved, the edits were saved
// (and the save took), or they were discarded. Every open sheet with edits
// first, one question each, then the settings under the save bar.
bool resolve(AppModel &model, QWidget *parent);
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
// only when the account is another one); false when the user stayed.
bool switchAccount(AppModel &model, const QString &accountId, QWidget *parent);

} // namespace OstrelApp::UnsavedChanges
