#pragma once

// How the settings pages change the current account's working copy: one field
// at a time, through the model, so the save bar follows; and how they put the
// stored value back into an input without disturbing one the user is typing in.

#include "app/model/AppModel.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

namespace OstrelApp::SettingsEdit {

template<class Change>
void edit(AppModel &model, Change &&change)
{
    if (!model.currentOrNull())
        return;
    Ostrel::AppSettings settings = model.settings();
    change(settings);
    model.setSettings(settings);
}

// Only a different text replaces the field's (the cursor stays otherwise); no
// signal of the field's own.
inline void show(QLineEdit *field, const QString &text)
{
    if (field->text() == text)
        return;
    const QSignalBlocker blocker(field);
    field->setText(text);
    // A text put in from the settings reads from its start, as a long one typed
    // elsewhere would otherwise show only its end.
    if (!field->hasFocus())
        field->setCursorPosition(0);
}

inline void show(QPlainTextEdit *editor, const QString &text)
{
    if (editor->toPlainText() == text)
        return;
    const QSignalBlocker blocker(editor);
    editor->setPlainText(text);
}

} // namespace OstrelApp::SettingsEdit
