#include "app/pages/Accounts/AddAccountSheet.h"

#include "app/model/AppModel.h"
#include "app/ui/Callout.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

AddAccountSheet::AddAccountSheet(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("addAccountSheet"));
    setWindowTitle(tr("新增 LINE 官方帳號"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 20, 20, 20);
    headerRow->setSpacing(12);
    headerRow->addWidget(new IconBadge(QStringLiteral("person.crop.circle.badge.plus"), Theme::line(), 34), 0,
                         Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new TextLabel(tr("新增 LINE 官方帳號"), 17, QFont::Bold));
    titles->addWidget(new TextLabel(tr("每個官方帳號有自己的 Messaging API 頻道與憑證"), 12, QFont::Normal,
                                    namedColor(NamedColor::SecondaryText)));
    headerRow->addLayout(titles, 1);
    column->addWidget(header);
    column->addWidget(new CardDivider(0, this));

    // The form.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sheetScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *form = new QWidget;
    auto *rows = new QVBoxLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setPlaceholderText(tr("例如：山嵐咖啡 大安店"));
    FieldStyle::apply(m_name, false);
    rows->addWidget(new FormRow(tr("名稱"), tr("留空會用官方帳號的名稱"), FormRow::Alignment::Top, m_name));
    rows->addWidget(new CardDivider(18));

    m_secret = new QLineEdit;
    m_secret->setObjectName(QStringLiteral("secretField"));
    m_secret->setEchoMode(QLineEdit::Password);
    m_secret->setPlaceholderText(tr("貼上 Channel secret"));
    FieldStyle::apply(m_secret, true);
    rows->addWidget(new FormRow(QStringLiteral("Channel Secret"), tr("Basic settings 分頁"), FormRow::Alignment::Top,
                                m_secret));
    rows->addWidget(new CardDivider(18));

    m_token = new QLineEdit;
    m_token->setObjectName(QStringLiteral("tokenField"));
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(tr("貼上 Channel access token"));
    FieldStyle::apply(m_token, true);
    rows->addWidget(new FormRow(QStringLiteral("Channel Access Token"), tr("Messaging API 分頁（長效）"),
                                FormRow::Alignment::Top, m_token));
    rows->addWidget(new CardDivider(18));

    auto *copy = new QWidget;
    auto *copyColumn = new QVBoxLayout(copy);
    copyColumn->setContentsMargins(0, 0, 0, 0);
    copyColumn->setSpacing(8);
    m_copyFrom = new QComboBox;
    m_copyFrom->setObjectName(QStringLiteral("copyFromPicker"));
    m_copyFrom->setFont(KitFont::font(12.5));
    m_copyFrom->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_copyFrom->addItem(tr("不複製，從空白開始"), QString());
    for (const AccountRuntime *rt : m_model.runtimes())
        m_copyFrom->addItem(rt->account().name, rt->accountId());
    copyColumn->addWidget(m_copyFrom, 0, Qt::AlignLeft);
    m_copyChoices = new QWidget;
    auto *choices = new QVBoxLayout(m_copyChoices);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(8);
    auto checkbox = [&](const QString &text, const char *name, bool on) {
        auto *box = new QCheckBox(text);
        box->setObjectName(QString::fromLatin1(name));
        box->setFont(KitFont::font(12.5));
        box->setChecked(on);
        choices->addWidget(box);
        return box;
    };
    m_copyRules = checkbox(tr("系統指令、回覆規則與通知對象"), "copyRules", true);
    m_copyShop = checkbox(tr("店家資訊"), "copyShop", false);
    m_copyKnowledge = checkbox(tr("知識庫（FAQ 與文件）"), "copyKnowledge", false);
    copyColumn->addWidget(m_copyChoices);
    rows->addWidget(new FormRow(tr("從既有帳號複製"), tr("省去重新設定的時間"), FormRow::Alignment::Top, copy));
    rows->addStretch(1);
    scroll->setWidget(form);
    // The sheet's own surface shows through the form.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    form->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // The failure of the last attempt.
    m_errorBox = new QWidget(this);
    auto *errorRow = new QVBoxLayout(m_errorBox);
    errorRow->setContentsMargins(18, 0, 18, 8);
    m_callout = Callout::failure(QString());
    m_callout->setObjectName(QStringLiteral("addAccountError"));
    errorRow->addWidget(m_callout);
    column->addWidget(m_errorBox);
    column->addWidget(new CardDivider(0, this));

    // Footer.
    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    auto *note = new TextLabel(tr("新增後會自動設定 Webhook，仍需到 LINE 後台開啟「Use webhook」與關閉自動回應。"), 11,
                               QFont::Normal, namedColor(NamedColor::SecondaryText));
    note->setWordWrap(true);
    footerRow->addWidget(note, 1);
    m_cancel = new KitButton(tr("取消"), KitButton::Style::Bordered);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setControlSize(KitButton::Size::Large);
    footerRow->addWidget(m_cancel);
    m_add = new KitButton(tr("驗證並新增"), KitButton::Style::Prominent);
    m_add->setObjectName(QStringLiteral("verifyAndAdd"));
    m_add->setControlSize(KitButton::Size::Large);
    m_add->setTint(Theme::line());
    m_add->setFixedWidth(std::max(70, m_add->sizeHint().width()));
    m_spinner = new Spinner(14, m_add);
    m_spinner->setObjectName(QStringLiteral("addingSpinner"));
    footerRow->addWidget(m_add);
    column->addWidget(footer);

    connect(m_cancel, &KitButton::clicked, this, &QDialog::reject);
    connect(m_add, &KitButton::clicked, this, &AddAccountSheet::add);
    connect(m_secret, &QLineEdit::textChanged, this, &AddAccountSheet::refreshControls);
    connect(m_token, &QLineEdit::textChanged, this, &AddAccountSheet::refreshControls);
    connect(m_copyFrom, &QComboBox::currentIndexChanged, this, &AddAccountSheet::refreshControls);
    showError(std::nullopt);
    refreshControls();
}

void AddAccountSheet::refreshControls()
{
    m_copyChoices->setVisible(!m_copyFrom->currentData().toString().isEmpty());
    // A field of spaces counts as filled: the model says what is wrong with it.
    m_add->setEnabled(!m_busy && !m_secret->text().isEmpty() && !m_token->text().isEmpty());
    // While busy the label gives way to the spinner; the button keeps its width.
    m_add->setText(m_busy ? QString() : tr("驗證並新增"));
    m_spinner->setVisible(m_busy);
    const QSize button(m_add->width(), m_add->sizeHint().height());
    m_spinner->move((button.width() - m_spinner->width()) / 2, (button.height() - m_spinner->height()) / 2);
}

void AddAccountSheet::showError(const std::optional<QString> &error)
{
    m_error = error;
    m_callout->setText(error.value_or(QString()));
    m_errorBox->setVisible(error.has_value());
}

void AddAccountSheet::add()
{
    if (!m_add->isEnabled())
        return;
    m_busy = true;
    showError(std::nullopt);
    refreshControls();
    AccountRuntime *source = m_model.runtime(m_copyFrom->currentData().toString());
    AppModel::CopyOptions options;
    options.rules = m_copyRules->isChecked();
    options.shop = m_copyShop->isChecked();
    options.knowledge = m_copyKnowledge->isChecked();
    // Exactly as typed: the model trims them. The task is the model's; the sheet
    // only hears its answer while it is still there.
    QCoro::connect(m_model.addAccount(m_name->text(), m_secret->text(), m_token->text(), source, options), this,
                   [this](const std::optional<QString> &failure) {
                       m_busy = false;
                       if (failure) {
                           showError(failure);
                           refreshControls();
                           return;
                       }
                       accept();
                   });
}

void AddAccountSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return is the focused button's ("取消" cancels); from a field it adds.
        auto *button = qobject_cast<QAbstractButton *>(focusWidget());
        if (button && button != m_add) {
            button->click();
            return;
        }
        add();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AddAccountSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve());
}

void AddAccountSheet::done(int result)
{
    m_model.setShowAddAccount(false);
    QDialog::done(result);
}

} // namespace OstrelApp
