#include "app/pages/System/BackupCard.h"

#include "app/model/AppModel.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/FormRow.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

namespace {

BackupCard::FilePanel &filePanel()
{
    static BackupCard::FilePanel panel;
    return panel;
}

} // namespace

void BackupCard::setFilePanel(FilePanel panel)
{
    filePanel() = std::move(panel);
}

BackupCard::BackupCard(AppModel &model, QWidget *parent)
    : Card(Header{tr("備份與還原"), tr("把所有帳號的設定、知識庫、對話與預約打包成一個檔案，換電腦或重灌時匯入"),
                  QStringLiteral("externaldrive.fill.badge.timemachine"), namedColor(NamedColor::Indigo)},
           parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("backupCard"));

    auto *exportColumn = new QWidget;
    auto *column = new QVBoxLayout(exportColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *choice = new QHBoxLayout;
    choice->setSpacing(6);
    m_credentials = new QCheckBox;
    m_credentials->setObjectName(QStringLiteral("includeCredentials"));
    m_credentials->setAccessibleName(tr("包含 LINE 憑證"));
    choice->addWidget(m_credentials, 0, Qt::AlignTop);
    auto *choiceTexts = new QVBoxLayout;
    choiceTexts->setSpacing(1);
    auto *choiceTitle = new TextLabel(tr("包含 LINE 憑證"), 12.5);
    choiceTitle->setBuddy(m_credentials);
    choiceTexts->addWidget(choiceTitle);
    auto *choiceWarning = new TextLabel(tr("備份檔會含明文金鑰，請妥善保管、用完刪除"), 11, QFont::Normal,
                                        namedColor(NamedColor::Orange));
    choiceWarning->setWordWrap(true);
    choiceTexts->addWidget(choiceWarning);
    choice->addLayout(choiceTexts, 1);
    column->addLayout(choice);
    auto *exportRow = new QHBoxLayout;
    exportRow->setSpacing(8);
    m_export = new KitButton(tr("匯出備份…"));
    m_export->setObjectName(QStringLiteral("exportBackup"));
    m_export->setSymbol(QStringLiteral("square.and.arrow.up"));
    exportRow->addWidget(m_export);
    m_spinner = new Spinner(14);
    m_spinner->setObjectName(QStringLiteral("backupBusy"));
    exportRow->addWidget(m_spinner);
    exportRow->addStretch(1);
    column->addLayout(exportRow);
    addRow(new FormRow(tr("匯出備份"), tr("不含日誌。憑證預設不包含，換電腦要重新貼上"), FormRow::Alignment::Top,
                       exportColumn));
    addRow(new CardDivider(18));

    auto *restoreColumn = new QWidget;
    auto *restoreRow = new QHBoxLayout(restoreColumn);
    restoreRow->setContentsMargins(0, 0, 0, 0);
    m_restore = new KitButton(tr("選擇備份檔還原…"));
    m_restore->setObjectName(QStringLiteral("restoreBackup"));
    m_restore->setSymbol(QStringLiteral("square.and.arrow.down"));
    restoreRow->addWidget(m_restore);
    restoreRow->addStretch(1);
    addRow(new FormRow(tr("還原備份"), tr("會先停止服務，目前的資料改名保留，還原後 App 會自動重新啟動"),
                       FormRow::Alignment::Top, restoreColumn));

    m_messageBox = new QWidget;
    auto *messageColumn = new QVBoxLayout(m_messageBox);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    messageColumn->setSpacing(0);
    messageColumn->addWidget(new CardDivider(18));
    m_messageLine = new QWidget;
    m_messageLine->setObjectName(QStringLiteral("backupMessage"));
    auto *messageRow = new QHBoxLayout(m_messageLine);
    messageRow->setContentsMargins(18, 10, 18, 10);
    messageRow->setSpacing(6);
    m_messageIcon = new IconView(QString(), 12);
    messageRow->addWidget(m_messageIcon, 0, Qt::AlignTop);
    m_messageText = new TextLabel(QString(), 12);
    m_messageText->setObjectName(QStringLiteral("backupMessageText"));
    m_messageText->setWordWrap(true);
    m_messageText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageRow->addWidget(m_messageText, 1);
    messageColumn->addWidget(m_messageLine);
    addRow(m_messageBox);

    connect(m_export, &KitButton::clicked, this, &BackupCard::exportBackup);
    connect(m_restore, &KitButton::clicked, this, &BackupCard::askRestore);
    refresh();
}

std::optional<QString> BackupCard::choose(Panel panel, const QString &proposed)
{
    if (filePanel())
        return filePanel()(panel, proposed);
    QString path;
    if (panel == Panel::Save) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty())
            folder = QDir::homePath();
        path = QFileDialog::getSaveFileName(this, tr("匯出備份"), folder + u'/' + proposed, tr("Zip 壓縮檔 (*.zip)"));
        if (!path.isEmpty() && !path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
            path += QStringLiteral(".zip");
    } else {
        path = QFileDialog::getOpenFileName(this, tr("選擇備份檔"), QDir::homePath(), tr("Zip 壓縮檔 (*.zip)"));
    }
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void BackupCard::exportBackup()
{
    if (m_busy)
        return;
    // The choice as it is at the press, whatever happens to the box meanwhile.
    const bool credentials = m_credentials->isChecked();
    m_busy = true;
    refresh();
    const std::optional<QString> path = choose(Panel::Save, m_model.suggestedBackupName());
    if (!path) {
        // Dismissed: the line stays as it was.
        m_busy = false;
        refresh();
        return;
    }
    QCoro::connect(m_model.exportBackup(*path, credentials), this, [this](const std::optional<QString> &failure) {
        m_message = failure ? Message{*failure, false} : Message{tr("已匯出"), true};
        m_busy = false;
        refresh();
    });
}

void BackupCard::askRestore()
{
    if (m_busy)
        return;
    const ConfirmDialog::Request request{
        tr("還原備份？"), tr("目前的資料會改名保留在同一個資料夾旁邊，不會刪除。還原完成後 App 會自動重新啟動。"),
        tr("選擇檔案並還原"), false};
    ConfirmDialog::ask(this, request, [this] { restore(); });
}

void BackupCard::restore()
{
    if (m_busy)
        return;
    m_busy = true;
    refresh();
    const std::optional<QString> path = choose(Panel::Open, QString());
    if (!path) {
        m_busy = false;
        refresh();
        return;
    }
    QCoro::connect(m_model.restoreBackup(*path), this, [this](const std::optional<QString> &failure) {
        // Nothing: restored, and the program is about to start again.
        if (failure)
            m_message = Message{*failure, false};
        m_busy = false;
        refresh();
    });
}

void BackupCard::refresh()
{
    m_export->setEnabled(!m_busy);
    m_restore->setEnabled(!m_busy);
    m_spinner->setVisible(m_busy);
    m_messageBox->setVisible(m_message.has_value());
    if (m_message) {
        const DynamicColor color = m_message->ok ? Theme::line() : namedColor(NamedColor::Red);
        m_messageIcon->setSymbol(m_message->ok ? QStringLiteral("checkmark.circle.fill")
                                               : QStringLiteral("xmark.octagon.fill"));
        m_messageIcon->setColor(color);
        m_messageText->setColor(color);
        m_messageText->setText(m_message->text);
    }
}

} // namespace OstrelApp
