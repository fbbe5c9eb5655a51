#include "app/pages/Rules/BookingFieldEditor.h"

#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Switch.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::BookingField;

namespace {

constexpr std::array allKinds{BookingField::Kind::Text,   BookingField::Kind::Number, BookingField::Kind::Phone,
                              BookingField::Kind::Choice, BookingField::Kind::Date,   BookingField::Kind::Amount,
                              BookingField::Kind::LongText};

// Blank for saving: nothing but spaces and tabs (a line break counts).
bool blank(const QString &text)
{
    for (const QChar c : text) {
        if (c != u'\t' && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

} // namespace

QString BookingFieldEditor::kindHelp(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return tr("一小段文字，例如活動類型、姓名");
    case Kind::Number:
        return tr("只收數字，例如人數、數量、坪數");
    case Kind::Phone:
        return tr("8 到 10 碼的電話號碼");
    case Kind::Choice:
        return tr("從你設定的選項裡挑一個");
    case Kind::Date:
        return tr("照顧客的說法記下來，「12/20」「下週五」「十二月中」「還沒決定」都可以");
    case Kind::Amount:
        return tr("「15 萬以內」「10 到 20 萬」「還沒決定」都可以");
    case Kind::LongText:
        return tr("一大段需求說明，不限制格式");
    }
    return {};
}

QString BookingFieldEditor::defaultQuestion(Kind kind, bool forQuote)
{
    switch (kind) {
    case Kind::Text:
        return forQuote ? tr("請問是什麼類型的活動呢？") : tr("請問怎麼稱呼您？");
    case Kind::Number:
        return forQuote ? tr("大約多少呢？") : tr("請問幾位呢？");
    case Kind::Phone:
        return tr("請留一下聯絡電話。");
    case Kind::Choice:
        return forQuote ? tr("請問是哪一種呢？") : tr("請問要預約哪個項目呢？");
    case Kind::Date:
        return tr("預計什麼時候呢？");
    case Kind::Amount:
        return tr("預算大約多少呢？");
    case Kind::LongText:
        return tr("還有其他需求嗎？沒有的話回「沒有」就可以。");
    }
    return {};
}

const QList<BookingField::Kind> &BookingFieldEditor::bookingKinds()
{
    static const QList<Kind> kinds{Kind::Text, Kind::Number, Kind::Phone, Kind::Choice};
    return kinds;
}

BookingField BookingFieldEditor::newField()
{
    BookingField field;
    field.id = QUuid::createUuid();
    field.kind = Kind::Text;
    field.required = true;
    return field;
}

BookingFieldEditor::BookingFieldEditor(const BookingField &field, bool forQuote,
                                       std::function<void(const BookingField &)> onSave, QWidget *parent)
    : EditorSheet(QStringLiteral("bookingFieldEditor"), QSize(width, field.kind == Kind::Choice ? choiceHeight : height),
                  QStringLiteral("list.bullet.rectangle.portrait.fill"), namedColor(NamedColor::Mint), parent)
    , m_original(field)
    , m_field(field)
    , m_forQuote(forQuote)
    , m_onSave(std::move(onSave))
{
    m_title = new TextLabel(QString(), 17, QFont::Bold);
    m_title->setObjectName(QStringLiteral("fieldEditorTitle"));
    headerRow()->addWidget(m_title, 1, Qt::AlignVCenter);

    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    m_name = new QLineEdit(field.name);
    m_name->setObjectName(QStringLiteral("fieldName"));
    m_name->setPlaceholderText(forQuote ? tr("例如：活動類型、人數、預算、地點") : tr("例如：人數、服務項目、電話、車牌"));
    FieldStyle::apply(m_name);
    rows->addWidget(new FormRow(tr("項目名稱"), forQuote ? tr("會出現在詢價單與訊息變數 {名稱}") : tr("會出現在預約摘要與訊息變數 {名稱}"),
                                FormRow::Alignment::Top, m_name));
    rows->addWidget(new CardDivider(18));

    QWidget *selector = nullptr;
    if (forQuote) {
        m_menu = new QComboBox;
        m_menu->setObjectName(QStringLiteral("fieldKindMenu"));
        m_menu->setFont(KitFont::font(13));
        m_menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        m_menu->setAccessibleName(tr("類型"));
        for (const Kind kind : allKinds)
            m_menu->addItem(BookingField::kindLabel(kind), int(kind));
        selector = m_menu;
        connect(m_menu, &QComboBox::activated, this, [this](int index) { setKind(Kind(m_menu->itemData(index).toInt())); });
    } else {
        QStringList labels;
        for (const Kind kind : bookingKinds())
            labels << BookingField::kindLabel(kind);
        m_segments = new SegmentedControl(labels);
        m_segments->setObjectName(QStringLiteral("fieldKindSegments"));
        m_segments->setFixedWidth(280);
        m_segments->setAccessibleName(tr("類型"));
        selector = m_segments;
        connect(m_segments, &SegmentedControl::activated, this, [this](int index) {
            if (index >= 0 && index < bookingKinds().size())
                setKind(bookingKinds().at(index));
        });
    }
    auto *selectorBox = new QWidget;
    auto *selectorLine = new QHBoxLayout(selectorBox);
    selectorLine->setContentsMargins(0, 0, 0, 0);
    selectorLine->addWidget(selector);
    selectorLine->addStretch(1);
    m_kindRow = new FormRow(tr("類型"), kindHelp(field.kind), FormRow::Alignment::Center, selectorBox);
    rows->addWidget(m_kindRow);
    rows->addWidget(new CardDivider(18));

    m_question = new GrowingTextEdit(0, std::nullopt, false);
    m_question->setObjectName(QStringLiteral("fieldQuestion"));
    m_question->setTabChangesFocus(true);
    m_question->setPlainText(field.question);
    // One to three lines, then it scrolls.
    const int line = QFontMetrics(KitFont::font(FieldStyle::fontSize)).lineSpacing();
    m_question->setMinimumHeight(line + 2 * EditorStyle::inset);
    m_question->setMaximumHeight(3 * line + 2 * EditorStyle::inset + 4);
    rows->addWidget(new FormRow(tr("提問句"), tr("AI 問顧客的話"), FormRow::Alignment::Top, m_question));

    m_optionsDivider = new CardDivider(18);
    rows->addWidget(m_optionsDivider);
    m_options = new TagEditor(field.options, tr("例如：剪髮"), namedColor(NamedColor::Mint));
    m_options->setObjectName(QStringLiteral("fieldOptions"));
    m_options->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_optionsRow = new FormRow(tr("選項"), tr("會變成按鈕，最多 11 個"), FormRow::Alignment::Top, m_options);
    rows->addWidget(m_optionsRow);
    rows->addWidget(new CardDivider(18));

    m_required = new Switch;
    m_required->setObjectName(QStringLiteral("fieldRequired"));
    m_required->setAccessibleName(tr("必填"));
    m_required->setChecked(field.required);
    rows->addWidget(new FormRow(tr("必填"), tr("選填的項目顧客回「沒有」或按「跳過」就略過"), FormRow::Alignment::Center,
                                m_required));
    rows->addStretch(1);
    // The sheet's height is fixed: its rows sit closer than a page's.
    for (FormRow *row : content->findChildren<FormRow *>())
        row->layout()->setContentsMargins(18, 10, 18, 10);
    footerRow()->addStretch(1);
    setContent(content, tr("儲存"));

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_field.name = text;
        refresh();
    });
    connect(m_question, &QPlainTextEdit::textChanged, this, [this] {
        m_field.question = m_question->toPlainText();
        refreshSaveButton();
    });
    connect(m_options, &TagEditor::tagsEdited, this, [this](const QStringList &tags) {
        m_field.options = tags;
        refresh();
    });
    connect(m_required, &Switch::clicked, this, [this](bool on) {
        m_field.required = on;
        refreshSaveButton();
    });
    refresh();
}

TextLabel *BookingFieldEditor::kindHelpLabel() const
{
    return m_kindRow->help();
}

void BookingFieldEditor::setKind(Kind kind)
{
    if (m_field.kind == kind)
        return;
    m_field.kind = kind;
    refresh();
}

void BookingFieldEditor::refresh()
{
    if (!m_field.name.isEmpty())
        m_title->setText(tr("編輯「") + m_field.name + tr("」"));
    else
        m_title->setText(m_forQuote ? tr("新增詢價項目") : tr("新增預約項目"));
    setWindowTitle(m_title->text());
    if (m_segments) {
        const QSignalBlocker blocker(m_segments);
        m_segments->setCurrentIndex(int(bookingKinds().indexOf(m_field.kind)));
    }
    if (m_menu) {
        const QSignalBlocker blocker(m_menu);
        m_menu->setCurrentIndex(m_menu->findData(int(m_field.kind)));
    }
    if (m_kindRow->help())
        m_kindRow->help()->setText(kindHelp(m_field.kind));
    m_question->setPlaceholderText(defaultQuestion(m_field.kind, m_forQuote));
    const bool choice = m_field.kind == Kind::Choice;
    m_optionsDivider->setVisible(choice);
    m_optionsRow->setVisible(choice);
    if (m_options->tags() != m_field.options)
        m_options->setTags(m_field.options);
    setFixedSize(width, choice ? choiceHeight : height);
    refreshSaveButton();
}

bool BookingFieldEditor::hasEdits() const
{
    return m_field != m_original;
}

bool BookingFieldEditor::canSave() const
{
    if (blank(m_field.name))
        return false;
    return m_field.kind != Kind::Choice || m_field.options.size() >= 2;
}

QCoro::Task<std::optional<QString>> BookingFieldEditor::commit()
{
    // Into the working copy of the settings at once: nothing waits, so the
    // window's question has its answer there and then.
    BookingField saved = m_field;
    if (blank(saved.question))
        saved.question = defaultQuestion(saved.kind, m_forQuote);
    // The sheet's edits are the caller's from here on.
    m_original = saved;
    m_field = saved;
    if (m_onSave)
        m_onSave(saved);
    co_return std::nullopt;
}

bool BookingFieldEditor::keepsReturn(QWidget *focus) const
{
    // Return in the options' input adds the typed option.
    return focus && (focus == m_options->input() || m_options->isAncestorOf(focus));
}

} // namespace OstrelApp
