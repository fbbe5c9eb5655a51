#pragma once

// A sheet whose edits must not be dropped without asking: before the page it
// belongs to goes, the account changes, the window closes or the program quits,
// the user chooses to save them, discard them or stay (UnsavedChanges).

#include <QList>

class QDialog;
class QWidget;

namespace OstrelApp {

class PendingSheet
{
public:
    virtual ~PendingSheet() = default;

    // Something typed differs from what the sheet was opened with.
    virtual bool hasEdits() const = 0;
    // Starts the sheet's save, never waiting for it on the GUI thread: true
    // only when it is stored and the sheet closed at once; false while the
    // write runs (the sheet closes once stored, or stays and shows why) and
    // when it cannot save. On false, whatever asked stays where it is.
    virtual bool saveEdits() = 0;
    // Closes without saving.
    virtual void discardEdits() = 0;

    // The open sheets holding edits among the windows of the application;
    // with `within`, only those whose chain of parents reaches it.
    static QList<QDialog *> withEdits(const QWidget *within = nullptr);
};

} // namespace OstrelApp
