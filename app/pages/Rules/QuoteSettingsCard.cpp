/*
 * Edits how requests for a quote are collected: the opening line, the questions, the completion
 * message, what starts the collection and who is told. The constructor builds the rows and
 * connects each control to a handler that writes one field of the quote settings through
 * SettingsEdit::edit. In the other direction, refresh copies all of these fields into the
 * controls, at construction and when the model reports a change that concerns the current account.
 * The main switch stands outside the form, because the form is hidden while the feature is off and
 * a short explanation takes its place. A preset passes through a confirmation and then replaces
 * the questions alone.
 */
#include "app/pages/Rules/QuoteSettingsCard.h"

#include "app/model/AppModel.h"
#include "app/pages/Rules/BookingFieldsEditor.h"
#include "app/pages/Rules/TemplateEditor.h"
#include "app/pages/SettingsEdit.h"
#include "app/ui/Callout.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Switch.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::AppSettings;
using Ostrel::BookingField;
using Ostrel::QuoteSettings;

namespace {

// The box takes over the layout and becomes the parent of the widgets already in it. Any margins
// set on the layout before are overwritten.
QWidget *padded(QLayout *layout, int margin)
{
    auto *box = new QWidget;
    layout->setContentsMargins(margin, margin, margin, margin);
    box->setLayout(layout);
    return box;
}

// The stretch takes up the spare width, so a switch or button keeps its natural size at the left
// edge instead of being spread across the row.
QWidget *leading(QWidget *control)
{
    auto *box = new QWidget;
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(control);
    line->addStretch(1);
    return box;
}

// A radio button in the kit's look: a 16 px ring, filled with the brand accent
// and a white dot when chosen, its label in the primary text colour; dimmed
// while disabled, with a focus ring.
class KitRadioButton final : public QRadioButton
{
public:
    explicit KitRadioButton(const QString &text, QWidget *parent = nullptr)
        : QRadioButton(text, parent)
    {
        setFont(KitFont::font(13));
        setCursor(Qt::PointingHandCursor);
    }

    // The sums mirror paintEvent. A label 100 px wide in an 18 px high font gives 16 + 8 + 100 + 2
    // = 126 by 22; the ring ends at x = 17 and the text starts at 25, which leaves 101 px for it.
    // A change to the drawing offsets needs the same change here.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {indicator + gap + metrics.horizontalAdvance(text()) + 2, std::max(indicator, metrics.height()) + 4};
    }
    // The label is drawn on one line without eliding, so a layout must not squeeze the button
    // below its full size.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The style's own click area belongs to the standard drawing, which paintEvent replaces, so
    // the whole widget, label included, takes the click.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so ring, dot and label all fade together when the button
        // is disabled.
        painter.setOpacity(isEnabled() ? 1.0 : 0.4);
        const QRectF ring(1, (height() - indicator) / 2.0, indicator, indicator);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::line().resolve());
            painter.drawEllipse(ring);
            painter.setBrush(Qt::white);
            painter.drawEllipse(ring.center(), 3, 3);
        } else {
            painter.setPen(QPen(Theme::border().resolve(), 1.2));
            painter.setBrush(Theme::field().resolve());
            // Pulled in by half the pen width, so the outline's outer edge has the same 16 px size
            // as the filled ring and the button does not seem to grow when chosen.
            painter.drawEllipse(ring.adjusted(0.6, 0.6, -0.6, -0.6));
        }
        if (hasFocus()) {
            painter.setPen(QPen(Theme::line().withOpacity(0.5).resolve(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(ring.adjusted(-2, -2, 2, 2));
        }
        painter.setPen(namedColor(NamedColor::PrimaryText).resolve());
        painter.setFont(font());
        painter.drawText(QRectF(ring.right() + gap, 0, width() - ring.right() - gap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static constexpr int indicator = 16;
    static constexpr int gap = 8;
};

// The switch is made without a parent; the row or card it is placed in has to adopt it.
Switch *makeSwitch(const char *name, const QString &accessible)
{
    auto *s = new Switch;
    s->setObjectName(QString::fromLatin1(name));
    s->setAccessibleName(accessible);
    return s;
}

} // namespace

QuoteSettingsCard::QuoteSettingsCard(AppModel &model, QWidget *parent)
    : Card(Card::Header{tr("詢價收單"), tr("顧客要報價或議價時，AI 先把需求問清楚，整理成詢價單交給你報價。AI 不報價、不答應折扣"),
                        QStringLiteral("list.clipboard.fill"), namedColor(NamedColor::Brown)},
           parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("quoteSettingsCard"));
    m_enabled = makeSwitch("quoteEnabled", tr("詢價收單"));
    setAccessory(m_enabled);

    auto *offLine = new QVBoxLayout;
    m_offText = new TextLabel(tr("開啟後，顧客說「我要詢價」或問「辦一場 50 人的活動大概多少錢」時，AI 會一題一題問清楚需求，整理成詢價單通知你。"
                                 "和預約收單各自獨立，可以分別開關。"),
                              12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_offText->setObjectName(QStringLiteral("quoteOffText"));
    m_offText->setWordWrap(true);
    offLine->addWidget(m_offText);
    // The explanation and the form are two alternatives for the same place: refresh shows exactly
    // one of them, depending on the main switch.
    m_offBox = padded(offLine, 18);
    addRow(m_offBox);

    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("quoteForm"));
    auto *rows = new QVBoxLayout(m_form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    addRow(m_form);

    // 1. The templates.
    m_presetButton = new KitButton(tr("選擇範本…"), KitButton::Style::Bordered);
    m_presetButton->setObjectName(QStringLiteral("quotePresets"));
    m_presetButton->setSymbol(QStringLiteral("wand.and.stars"));
    m_presetMenu = new QMenu(this);
    m_presetMenu->setObjectName(QStringLiteral("quotePresetMenu"));
    // preset is captured by value, since the menu action runs long after the loop variable is
    // gone.
    for (const Preset preset : {Preset::Event, Preset::Renovation, Preset::CustomProduct, Preset::GroupOrder})
        m_presetMenu->addAction(QuoteSettings::presetLabel(preset), this, [this, preset] { choosePreset(preset); });
    connect(m_presetButton, &KitButton::clicked, this, [this] {
        // popup returns at once; the choice arrives later through the action's own handler. The
        // point is the button's lower left corner in screen coordinates, so the menu opens below
        // it.
        m_presetMenu->popup(m_presetButton->mapToGlobal(m_presetButton->rect().bottomLeft()));
    });
    rows->addWidget(new FormRow(tr("套用範本"), tr("會取代下方的項目清單"), FormRow::Alignment::Center, leading(m_presetButton)));
    rows->addWidget(new CardDivider(18));

    // 2. The opening line, one to four lines.
    m_intro = new GrowingTextEdit(0, std::nullopt, false);
    m_intro->setObjectName(QStringLiteral("quoteIntro"));
    // Tab moves on to the next control, which also means that a tab character cannot be typed into
    // the opening line.
    m_intro->setTabChangesFocus(true);
    m_intro->setPlaceholderText(tr("折扣和最終費用會由專人確認。先跟您確認幾個資訊，方便我們報價："));
    m_intro->setAccessibleName(tr("開場白"));
    // The limits are measured from the field font instead of being fixed in pixels. With a line
    // spacing of 18 px the box is at least 18 px high and at most 72 + 4 px, each plus the inset
    // above and below.
    const int line = QFontMetrics(KitFont::font(FieldStyle::fontSize)).lineSpacing();
    m_intro->setMinimumHeight(line + 2 * EditorStyle::inset);
    m_intro->setMaximumHeight(4 * line + 2 * EditorStyle::inset + 4);
    rows->addWidget(new FormRow(tr("開場白"), tr("開始收單時先說的話，後面會接第一個問題"), FormRow::Alignment::Top, m_intro));
    rows->addWidget(new CardDivider(18));

    // 3. The questions.
    m_fields = new BookingFieldsEditor(true);
    rows->addWidget(new FormRow(tr("要問的項目"), tr("依序詢問。顧客一句話講到好幾項會一次收齊，只追問還缺的"),
                                FormRow::Alignment::Top, m_fields));
    rows->addWidget(new CardDivider(18));

    // 4. The completion message.
    auto *completion = new QVBoxLayout;
    completion->setSpacing(14);
    m_completion = new TemplateEditor(tr("完成訊息"), tr("顧客確認送出後回給顧客"));
    completion->addWidget(m_completion);
    rows->addWidget(padded(completion, 18));
    rows->addWidget(new CardDivider(18));

    // 5–6. The assistant's judgement.
    m_byIntent = makeSwitch("quoteByIntent", tr("AI 判斷啟動"));
    rows->addWidget(new FormRow(tr("AI 判斷啟動"), tr("AI 看出顧客在要報價、估價或議價時開始收單。關掉後 AI 不會做這項判斷"),
                                FormRow::Alignment::Center, leading(m_byIntent)));
    // The divider is kept as a member because it has to disappear together with the mode row below
    // it; otherwise two dividers would stand next to each other.
    m_modeDivider = new CardDivider(18);
    rows->addWidget(m_modeDivider);
    auto *modes = new QWidget;
    auto *modeColumn = new QVBoxLayout(modes);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    modeColumn->setSpacing(6);
    auto *group = new QButtonGroup(modes);
    // refresh picks the checked button by its position in m_modes, so the order of this list must
    // follow the numeric values of IntentMode. A mode added to the enum needs its place here too.
    for (const IntentMode mode : {IntentMode::KnowledgeFirst, IntentMode::Always}) {
        auto *button = new KitRadioButton(QuoteSettings::intentModeLabel(mode));
        button->setObjectName(QStringLiteral("quoteIntentMode"));
        group->addButton(button, int(mode));
        modeColumn->addWidget(button);
        m_modes << button;
        // clicked comes from the user and not from setChecked, so showing the stored mode in
        // refresh does not write it again.
        connect(button, &QRadioButton::clicked, this, [this, mode] {
            SettingsEdit::edit(m_model, [mode](AppSettings &s) { s.quote.intentMode = mode; });
        });
    }
    m_modeRow = new FormRow(tr("判斷到詢價時"), tr("價目表上查得到的價格，通常直接回答比較好"), FormRow::Alignment::Top, modes);
    rows->addWidget(m_modeRow);
    rows->addWidget(new CardDivider(18));

    // 7. Keywords.
    m_keywords = new TagEditor({}, tr("例如：報價，按 Enter 新增"), namedColor(NamedColor::Brown));
    m_keywords->setObjectName(QStringLiteral("quoteKeywords"));
    m_keywords->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    rows->addWidget(new FormRow(tr("啟動關鍵字"), tr("訊息裡有這些詞就直接開始收單。「我要詢價」一定有效，不用加"),
                                FormRow::Alignment::Top, m_keywords));
    rows->addWidget(new CardDivider(18));

    // 8–9. The offer and the owners' push.
    m_offer = makeSwitch("quoteOffer", tr("查無資料時提議"));
    rows->addWidget(new FormRow(tr("查無資料時提議"),
                                tr("知識庫沒有答案時多問一句「需要的話我可以先記下您的需求，請專人報價」，並附「我要詢價」按鈕"),
                                FormRow::Alignment::Center, leading(m_offer)));
    rows->addWidget(new CardDivider(18));
    m_notify = makeSwitch("quoteNotifyLine", tr("LINE 推播通知"));
    rows->addWidget(new FormRow(tr("LINE 推播通知"),
                                tr("詢價單送出時推播給「轉人工通知」的對象。每張會用掉 1 則訊息額度；這台電腦的通知一定會跳，不用額度"),
                                FormRow::Alignment::Center, leading(m_notify)));
    rows->addWidget(new CardDivider(18));

    // 10. Other ways in, and where the requests go.
    auto *noteLine = new QVBoxLayout;
    noteLine->addWidget(new Callout(tr("圖文選單與卡片按鈕也可以啟動：動作選「我要詢價」。顧客送出後 AI 不會暫停，還是可以繼續問別的問題；"
                                       "填到一半沒有再回的，會留在「詢價」頁的「未完成」分頁。報價請到「詢價」頁按「回覆顧客」親自回覆。"),
                                    QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue)));
    rows->addWidget(padded(noteLine, 16));

    connect(m_enabled, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [on](AppSettings &s) { s.quote.enabled = on; });
    });
    // textChanged does not tell typing from text set by code, so anything that fills this box with
    // its signals on is also written to the settings as an edit.
    connect(m_intro, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_intro->toPlainText();
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.quote.intro = text; });
    });
    // The editor sends the complete list, so adding, changing, moving or removing a question all
    // replace the stored list in one step.
    connect(m_fields, &BookingFieldsEditor::fieldsEdited, this, [this](const QList<BookingField> &fields) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.quote.fields = fields; });
    });
    connect(m_completion, &TemplateEditor::textEdited, this, [this](const QString &text) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.quote.completionMessage = text; });
    });
    connect(m_byIntent, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [on](AppSettings &s) { s.quote.byIntent = on; });
    });
    connect(m_keywords, &TagEditor::tagsEdited, this, [this](const QStringList &tags) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.quote.keywords = tags; });
    });
    connect(m_offer, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [on](AppSettings &s) { s.quote.offerOnNoAnswer = on; });
    });
    connect(m_notify, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [on](AppSettings &s) { s.quote.notifyLine = on; });
    });
    // Another account made current, or the current account's settings changed.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_model.currentId() && (aspects & AccountRuntime::Aspect::Settings))
            refresh();
    });
    // Comes last because refresh uses nearly every control created above.
    refresh();
}

// Nothing is changed here directly: the replacement is handed to the dialog as the action to run
// on confirmation. Afterwards the old questions are gone from the working settings, including any
// the user wrote.
void QuoteSettingsCard::choosePreset(Preset preset)
{
    const QString label = QuoteSettings::presetLabel(preset);
    ConfirmDialog::ask(this,
                       {tr("套用「") + label + tr("」？"), tr("目前的項目清單會被範本取代，開場白與完成訊息不受影響。"),
                        tr("套用並取代目前項目"), false},
                       [this, preset] {
                           // A fresh list: every question gets a new identifier.
                           const QList<BookingField> fields = QuoteSettings::presetFields(preset);
                           // Only the questions are assigned. The editor and the placeholders on
                           // offer follow when refresh next runs.
                           SettingsEdit::edit(m_model, [&](AppSettings &s) { s.quote.fields = fields; });
                       });
}

// Copies settings to controls only. A new setting needs a line here as well as a handler in the
// constructor; without it the control would keep the previous account's value after a switch.
void QuoteSettingsCard::refresh()
{
    if (!m_model.currentOrNull())
        return;
    const QuoteSettings &q = m_model.settings().quote;
    m_enabled->setChecked(q.enabled);
    m_offBox->setVisible(!q.enabled);
    m_form->setVisible(q.enabled);
    SettingsEdit::show(m_intro, q.intro);
    m_fields->setFields(q.fields);
    m_completion->setText(q.completionMessage);
    // The placeholders are taken from the same settings as the questions, so they have to be set
    // anew on each refresh to keep up with edits to the question list.
    m_completion->setPlaceholders(q.placeholders());
    m_byIntent->setChecked(q.byIntent);
    // The mode only matters once the assistant judges the intent, so its row and divider are
    // hidden without it. The stored mode is kept and shows again when the switch is turned back
    // on.
    m_modeDivider->setVisible(q.byIntent);
    m_modeRow->setVisible(q.byIntent);
    // In an exclusive group Qt ignores unchecking the checked button. Going from the first mode to
    // the second, the false for the first has no effect, and the true for the second then unchecks
    // it.
    for (int i = 0; i < m_modes.size(); ++i)
        m_modes[i]->setChecked(i == int(q.intentMode));
    // Compared first so that tags already on show are not set again, for instance when the refresh
    // follows an edit made in this very editor.
    if (m_keywords->tags() != q.keywords)
        m_keywords->setTags(q.keywords);
    m_offer->setChecked(q.offerOnNoAnswer);
    m_notify->setChecked(q.notifyLine);
}

} // namespace OstrelApp
