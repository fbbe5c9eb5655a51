#pragma once

// The running version, the check for a newer one and its download, the steps
// of the manual installation, and the recent release notes. Everything is read
// from the model's update state; each control calls one of its operations. The
// first opening while nothing has been checked yet starts one check.

#include "app/ui/PageScaffold.h"

#include <QPointer>



namespace OstrelApp {

class AppModel;

class Callout;
class Card;
class KitButton;
class Spinner;
class Switch;
class TextLabel;

class UpdatesPage final : public PageScaffold
{
    Q_OBJECT

public:
    explicit UpdatesPage(AppModel &model, QWidget *parent = nullptr);

    Card *versionCard() const { return m_versionCard; }
    KitButton *checkButton() const { return m_check; }
    Spinner *checkSpinner() const { return m_checkSpinner; }
    Switch *autoCheckSwitch() const { return m_autoCheck; }
    TextLabel *hostHelp() const { return m_hostHelp; }
    // The block of the offered version and its download; absent otherwise.
    QWidget *availableSection() const { return m_available; }
    Callout *failedCallout() const { return m_failed; }
    Card *notesCard() const { return m_notesCard; }
    TextLabel *noNotes() const { return m_noNotes; }
    KitButton *helpLink() const { return m_helpLink; }

    // The version card's subtitle for the model's state now.
    static QString statusLine(const AppModel &model, const QDateTime &now);
    // "約 N MB，存到「下載項目」".
    static QString sizeText(qint64 bytes);
    // "下載中 N%".
    static QString progressText(double fraction);

private:
    void refresh();
    void rebuildStatus();
    void rebuildNotes();

    AppModel &m_model;
    Card *m_versionCard = nullptr;
    KitButton *m_check = nullptr;
    Spinner *m_checkSpinner = nullptr;
    QWidget *m_statusBox = nullptr;
    QWidget *m_available = nullptr;
    Callout *m_failed = nullptr;
    QWidget *m_progress = nullptr;
    TextLabel *m_progressText = nullptr;
    QString m_statusKey;
    Switch *m_autoCheck = nullptr;
    TextLabel *m_hostHelp = nullptr;
    Card *m_notesCard = nullptr;
    QWidget *m_notesBox = nullptr;
    QString m_notesKey;
    TextLabel *m_noNotes = nullptr;
    KitButton *m_helpLink = nullptr;
};

} // namespace OstrelApp
