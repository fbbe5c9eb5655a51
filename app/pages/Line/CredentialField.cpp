#include "app/pages/Line/CredentialField.h"

#include "app/ui/FieldStyle.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace OstrelApp {

CredentialField::CredentialField(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    FieldStyle::apply(m_field, true);
    row->addWidget(m_field, 1);
    m_pill = new StatusPill(QString(), namedColor(NamedColor::Gray), true, this);
    m_pill->setObjectName(QStringLiteral("credentialPill"));
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    m_saved = true; // so that the first call below applies
    setSaved(false);
}

void CredentialField::setSaved(bool saved)
{
    if (saved == m_saved)
        return;
    m_saved = saved;
    m_field->setPlaceholderText(saved ? tr("已儲存・輸入新值可覆蓋") : tr("貼上後按「儲存並驗證」"));
    m_pill->setText(saved ? tr("已儲存") : tr("未設定"));
    m_pill->setColor(saved ? Theme::line() : namedColor(NamedColor::Gray));
}

} // namespace OstrelApp
