#include "app/pages/Knowledge/EditorSheet.h"

#include "app/ui/Callout.h"
#include "app/ui/CardDivider.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

EditorSheet::EditorSheet(const QString &objectName, QSize size, const QString &badge, const DynamicColor &badgeColor,
                         QWidget *parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    setFixedSize(size);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *header = new QWidget(this);
    m_headerRow = new QHBoxLayout(header);
    m_headerRow->setContentsMargins(20, 20, 20, 20);
    m_headerRow->setSpacing(12);
    m_headerRow->addWidget(new IconBadge(badge, badgeColor, 32, header), 0, Qt::AlignVCenter);
    m_column->addWidget(header);
    m_column->addWidget(new CardDivider(0, this));

    auto *footer = new QWidget(this);
    m_footerRow = new QHBoxLayout(footer);
    m_footerRow->setContentsMargins(16, 16, 16, 16);
    m_cancel = new KitButton(tr("取消"), KitButton::Style::Bordered, footer);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setControlSize(KitButton::Size::Large);
    m_save = new KitButton(QString(), KitButton::Style::Prominent, footer);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setControlSize(KitButton::Size::Large);
    m_save->setTint(Theme::line());
    connect(m_cancel, &KitButton::clicked, this, &QDialog::reject);
    connect(m_save, &KitButton::clicked, this, &EditorSheet::save);

    m_failureBox = new QWidget(this);
    auto *failureRow = new QVBoxLayout(m_failureBox);
    failureRow->setContentsMargins(16, 10, 16, 10);
    m_failure = Callout::failure(QString(), m_failureBox);
    m_failure->setObjectName(QStringLiteral("saveFailure"));
    failureRow->addWidget(m_failure);
    m_failureBox->setVisible(false);
}

void EditorSheet::setContent(QWidget *content, const QString &saveText)
{
    m_column->addWidget(content, 1);
    m_column->addWidget(m_failureBox);
    m_column->addWidget(new CardDivider(0, this));
    QWidget *footer = m_cancel->parentWidget();
    m_footerRow->addWidget(m_cancel);
    m_footerRow->addWidget(m_save);
    m_save->setText(saveText);
    m_saveText = saveText;
    m_column->addWidget(footer);
    refreshSaveButton();
}

void EditorSheet::refreshSaveButton()
{
    m_save->setEnabled(canSave() && !m_saving);
    m_save->setText(m_saving ? tr("儲存中…") : m_saveText);
}

void EditorSheet::save()
{
    if (!canSave() || m_saving)
        return;
    m_saving = true;
    m_stored = false;
    refreshSaveButton();
    QCoro::connect(commit(), this, [this](const std::optional<QString> &failure) {
        m_saving = false;
        m_stored = !failure;
        refreshSaveButton();
        showFailure(failure);
        if (!failure)
            accept();
    });
}

bool EditorSheet::saveEdits()
{
    if (!canSave()) {
        showFailure(tr("還有必填的欄位是空的，無法儲存。"));
        return false;
    }
    // Asked by the window before a page change, a switch, a close or a quit.
    // The write waits for the database off the GUI thread, behind the writes
    // asked before it; a save already under way is not started again (the
    // same copy stored twice would be a new entry twice). Whatever asked
    // stays where it is meanwhile; the sheet closes once the copy is stored.
    if (m_saving)
        return false;
    save();
    return m_stored && !m_saving;
}

void EditorSheet::discardEdits()
{
    reject();
}

void EditorSheet::showFailure(const std::optional<QString> &failure)
{
    m_failureText = failure;
    m_failure->setText(failure.value_or(QString()));
    m_failureBox->setVisible(failure.has_value());
}

bool EditorSheet::keepsReturn(QWidget *) const
{
    return false;
}

void EditorSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!keepsReturn(focusWidget()))
            save();
        return;
    }
    QDialog::keyPressEvent(event);
}

void EditorSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve());
}

} // namespace OstrelApp
