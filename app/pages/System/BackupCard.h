#pragma once

// Exporting every account's data into one archive and restoring such an
// archive: the choice whether the LINE credentials go in, the question before a
// restore, the busy state while either runs and the result line. The archive's
// content, the restore and the relaunch after it are the model's; the card only
// chooses the file (a panel tests answer in advance) and reports.

#include "app/ui/Card.h"

#include <functional>
#include <optional>

class QCheckBox;

namespace OstrelApp {

class AppModel;
class IconView;
class KitButton;
class Spinner;
class TextLabel;

class BackupCard final : public Card
{
    Q_OBJECT

public:
    enum class Panel { Save, Open };
    // The save or open panel: the chosen path, or none when it was dismissed.
    // `proposed` is the file name the save panel offers.
    using FilePanel = std::function<std::optional<QString>(Panel panel, const QString &proposed)>;
    // Tests answer the panels (none: the desktop's file dialog).
    static void setFilePanel(FilePanel panel);

    struct Message
    {
        QString text;
        bool ok = false;
    };

    explicit BackupCard(AppModel &model, QWidget *parent = nullptr);

    QCheckBox *credentialsBox() const { return m_credentials; }
    KitButton *exportButton() const { return m_export; }
    KitButton *restoreButton() const { return m_restore; }
    QWidget *messageLine() const { return m_messageLine; }
    TextLabel *messageText() const { return m_messageText; }
    IconView *messageIcon() const { return m_messageIcon; }
    const std::optional<Message> &message() const { return m_message; }
    bool isBusy() const { return m_busy; }

    void exportBackup();
    // The restore button's question; its action runs restore().
    void askRestore();
    void restore();

private:
    std::optional<QString> choose(Panel panel, const QString &proposed);
    void refresh();

    AppModel &m_model;
    QCheckBox *m_credentials;
    KitButton *m_export;
    KitButton *m_restore;
    Spinner *m_spinner;
    QWidget *m_messageBox;
    QWidget *m_messageLine;
    IconView *m_messageIcon;
    TextLabel *m_messageText;
    std::optional<Message> m_message;
    bool m_busy = false;
};

} // namespace OstrelApp
