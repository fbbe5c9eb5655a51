#include "app/pages/System/ResetCard.h"

#include "app/model/AppModel.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

bool ResetCard::confirms(const QString &typed)
{
    return TagEditor::trimmed(typed) == confirmationWord;
}

ResetCard::ResetCard(AppModel &model, QWidget *parent)
    : Card(Header{tr("重置全部設定"), tr("回到剛安裝時的狀態"), QStringLiteral("arrow.counterclockwise.circle.fill"),
                  namedColor(NamedColor::Red)},
           parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("resetCard"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    auto *warning = new TextLabel(tr("會刪除所有帳號的 LINE 憑證、知識庫、店家資訊、回覆規則、對話紀錄、預約、用量統計與日誌，"
                                     "並取消登入時自動啟動。LINE 後台的 Webhook 設定不會變動。這個動作無法復原，建議先「匯出備份」。"),
                                  12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    warning->setObjectName(QStringLiteral("resetWarning"));
    warning->setWordWrap(true);
    column->addWidget(warning);

    m_reset = new KitButton(tr("重置全部設定…"));
    m_reset->setObjectName(QStringLiteral("resetEverything"));
    m_reset->setSymbol(QStringLiteral("trash"));
    m_reset->setLabelColor(namedColor(NamedColor::Red));
    column->addWidget(m_reset, 0, Qt::AlignLeft);

    m_confirmRow = new QWidget;
    m_confirmRow->setObjectName(QStringLiteral("resetConfirmRow"));
    auto *row = new QHBoxLayout(m_confirmRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new TextLabel(tr("請輸入「重置」以確認："), 12.5), 0, Qt::AlignVCenter);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("resetConfirmField"));
    m_field->setPlaceholderText(confirmationWord);
    m_field->setAccessibleName(tr("請輸入「重置」以確認"));
    FieldStyle::apply(m_field);
    m_field->setFixedWidth(120);
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    m_confirm = new KitButton(tr("確定重置"), KitButton::Style::Prominent);
    m_confirm->setObjectName(QStringLiteral("confirmReset"));
    m_confirm->setTint(namedColor(NamedColor::Red));
    row->addWidget(m_confirm, 0, Qt::AlignVCenter);
    m_spinner = new Spinner(14);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_cancel = new KitButton(tr("取消"), KitButton::Style::Plain);
    m_cancel->setObjectName(QStringLiteral("cancelReset"));
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addWidget(m_confirmRow);

    m_errorLine = new QWidget;
    m_errorLine->setObjectName(QStringLiteral("resetError"));
    auto *errorRow = new QHBoxLayout(m_errorLine);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    errorRow->addWidget(new IconView(QStringLiteral("xmark.octagon.fill"), 12, namedColor(NamedColor::Red)), 0,
                        Qt::AlignTop);
    m_errorText = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::Red));
    m_errorText->setObjectName(QStringLiteral("resetErrorText"));
    m_errorText->setWordWrap(true);
    errorRow->addWidget(m_errorText, 1);
    column->addWidget(m_errorLine);
    addRow(content);

    connect(m_reset, &KitButton::clicked, this, &ResetCard::ask);
    connect(m_field, &QLineEdit::textChanged, this, &ResetCard::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &ResetCard::runReset);
    connect(m_confirm, &KitButton::clicked, this, &ResetCard::runReset);
    connect(m_cancel, &KitButton::clicked, this, [this] {
        m_step = 0;
        m_field->clear();
        refresh();
    });
    refresh();
}

void ResetCard::ask()
{
    const ConfirmDialog::Request request{
        tr("確定要重置全部設定？"), tr("所有資料都會被刪除且無法復原。下一步還需要輸入「重置」兩個字才會真的執行。"),
        tr("我了解，繼續"), true};
    m_step = 1;
    ConfirmDialog::ask(this, request, [this] {
        m_step = 2;
        refresh();
        m_field->setFocus();
    });
    // A dismissed question leaves the reset button; a confirmed one has moved on.
    if (m_step == 1)
        m_step = 0;
    refresh();
}

void ResetCard::runReset()
{
    if (m_step != 2 || m_running || !confirms(m_field->text()))
        return;
    m_running = true;
    refresh();
    QCoro::connect(m_model.resetEverything(), this, [this](const std::optional<QString> &error) {
        // Nothing: the data is gone and the program starts again.
        m_running = false;
        m_error = error;
        refresh();
    });
}

void ResetCard::refresh()
{
    m_reset->setVisible(m_step != 2);
    m_confirmRow->setVisible(m_step == 2);
    m_confirm->setEnabled(!m_running && confirms(m_field->text()));
    m_field->setEnabled(!m_running);
    m_cancel->setEnabled(!m_running);
    m_spinner->setVisible(m_running);
    m_errorLine->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
}

} // namespace OstrelApp
