#pragma once

// Before the account is switched, the window closed or the program quit while
// the save bar shows unsaved settings: the user chooses to save them, discard
// them or stay. Without unsaved settings nothing is asked.

#include <QString>

#include <optional>

class QWidget;

namespace OstrelApp {

class AppModel;

namespace UnsavedChanges {

enum class Answer { Save, Discard, Cancel };

// True when the caller may go on: nothing was unsaved, the edits were saved
// (and the save took), or they were discarded.
bool resolve(AppModel &model, QWidget *parent);

// Tests: the answer the next question gets without being shown.
void setNextAnswer(Answer answer);
// How many times the user was asked in this run (tests).
int questionsAsked();

} // namespace UnsavedChanges

} // namespace OstrelApp

namespace OstrelApp::UnsavedChanges {

// Makes the account current once unsaved edits are settled (asks only when the
// account is another one); false when the user stayed.
bool switchAccount(AppModel &model, const QString &accountId, QWidget *parent);

} // namespace OstrelApp::UnsavedChanges
