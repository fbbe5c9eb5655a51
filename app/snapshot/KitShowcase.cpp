/*
 * Lays out the kit's widgets with fixed sample content, so that their look can be checked in an
 * image. Each helper builds one block and returns it without a parent; the layout or card it is
 * added to takes it over. The constructor stacks these blocks in a column and picks them by sheet,
 * while frameSheet() puts its content into the page frame instead. No signals are connected here:
 * the states on show are set once while building.
 */
#include "app/snapshot/KitShowcase.h"

#include "app/model/AppModel.h"

#include "app/ui/AppIconView.h"
#include "app/ui/Avatar.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/CopyButton.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/EmptyState.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/FormRow.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/IconBadge.h"
#include "app/ui/IconView.h"
#include "app/ui/InfoRow.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/OutcomeDisplay.h"
#include "app/ui/PageScaffold.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/SourceLabel.h"
#include "app/ui/Spinner.h"
#include "app/ui/StatTile.h"
#include "app/ui/StatusPill.h"
#include "app/ui/SupportBanner.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/TagChip.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include "core/errors/ErrorText.h"
#include "core/line/LineAPIError.h"

#include <QHBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

constexpr int pageInset = 32;
constexpr int cardSpacing = 20;
// Used for the side margins of rows and for the dividers between them, so that the lines start
// where the content does.
constexpr int rowInset = 18;

// Puts widgets side by side as one card row. Adding them to the layout makes them children of the
// returned widget, which itself has no parent until a card takes it. The stretch at the end
// collects the spare width, so the widgets stand together at the left instead of spreading out.
QWidget *row(std::initializer_list<QWidget *> widgets, int spacing = 10)
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(rowInset, 12, rowInset, 12);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    layout->addStretch();
    return line;
}

// Six badges of one size in different colours, then the status pills below a divider.
Card *badgesAndPills()
{
    auto *card = new Card(Card::Header{QStringLiteral("徽章與狀態標籤"), QStringLiteral("頁面標題、側欄與狀態列共用"),
                                       QStringLiteral("sparkles"), namedColor(NamedColor::Purple)});
    card->addRow(row({new IconBadge(QStringLiteral("bubble.left.and.bubble.right.fill"), Theme::line(), 28),
                      new IconBadge(QStringLiteral("calendar.badge.clock"), namedColor(NamedColor::Orange), 28),
                      new IconBadge(QStringLiteral("megaphone.fill"), namedColor(NamedColor::Pink), 28),
                      new IconBadge(QStringLiteral("book"), namedColor(NamedColor::Blue), 28),
                      new IconBadge(QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Red), 28),
                      new IconBadge(QStringLiteral("gearshape.fill"), namedColor(NamedColor::Gray), 28)}));
    card->addRow(new CardDivider(rowInset));
    // The first four pills pass true as their last argument and the last two false, so both forms
    // stand side by side. The text of the last pill comes from sourceLabel(), so it shows the
    // wording the function gives for an FAQ source and follows any change to it.
    card->addRow(row({new StatusPill(QStringLiteral("運作中"), namedColor(NamedColor::Green), true),
                      new StatusPill(QStringLiteral("需要注意"), namedColor(NamedColor::Orange), true),
                      new StatusPill(QStringLiteral("錯誤"), namedColor(NamedColor::Red), true),
                      new StatusPill(QStringLiteral("未設定"), namedColor(NamedColor::Gray), true),
                      new StatusPill(QStringLiteral("已確認"), namedColor(NamedColor::Blue), false),
                      new StatusPill(sourceLabel(QStringLiteral("faq:1")), namedColor(NamedColor::Teal), false)}));
    return card;
}

// Shows the information row with a long address, with a sentence and with a widget in place of
// text, followed by icons with source labels.
Card *infoRows()
{
    // The header's second value, the subtitle, is left out here, so the card also shows a header
    // with a title alone.
    auto *card = new Card(Card::Header{QStringLiteral("資訊列"), std::nullopt, QStringLiteral("info.circle.fill"),
                                       namedColor(NamedColor::Blue)});
    card->addRow(new InfoRow(QStringLiteral("公開網址"), QStringLiteral("globe"),
                             QStringLiteral("https://misty-ridge-coffee.trycloudflare.com/webhook/demo0001")));
    card->addRow(new CardDivider(rowInset));
    card->addRow(new InfoRow(QStringLiteral("營業時間"), QStringLiteral("clock"),
                             QStringLiteral("週二至週五 9:00–18:00，週六、週日 10:00–20:00，週一公休")));
    card->addRow(new CardDivider(rowInset));
    // The text is deliberately longer than a row, since the shortening shows only when the label
    // has too little room.
    auto *elided = new ElidedLabel(QStringLiteral("這是一段很長的顧客留言，說明想在週末下午包場辦讀書會，"
                                                  "希望提供投影機、延長線與每人一杯飲品，並詢問是否能自備點心"),
                                   13, QFont::Normal, namedColor(NamedColor::SecondaryText));
    // Places the ellipsis in the middle, so both the beginning and the end of the message stay
    // readable.
    elided->setElideMode(Qt::ElideMiddle);
    card->addRow(new InfoRow(QStringLiteral("最後訊息"), QStringLiteral("text.bubble"), elided));
    card->addRow(new CardDivider(rowInset));
    // Both labels go through sourceLabel(), one for a document and one for a hand-off. The
    // narrower spacing of 6 keeps each icon close to its own text.
    card->addRow(row({new IconView(QStringLiteral("checkmark.circle.fill"), 15, Theme::line()),
                      new TextLabel(QStringLiteral("回覆來源：") + sourceLabel(QStringLiteral("doc:3")), 13),
                      new IconView(QStringLiteral("person.fill"), 15, namedColor(NamedColor::Orange)),
                      new TextLabel(sourceLabel(QStringLiteral("handoff")), 13)},
                     6));
    return card;
}

// Returns a bare row of tiles, not a card. The margins are zero because the column around it
// already has the page inset; with margins of its own the row would stand further in than the
// cards above and below.
QWidget *tiles()
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new StatTile(QStringLiteral("今日收到"), QStringLiteral("128"),
                                   QStringLiteral("tray.and.arrow.down.fill"), namedColor(NamedColor::Blue)));
    layout->addWidget(new StatTile(QStringLiteral("自動回覆"), QStringLiteral("96"), QStringLiteral("sparkles"),
                                   Theme::line()));
    layout->addWidget(new StatTile(QStringLiteral("常見問答命中"), QStringLiteral("41"), QStringLiteral("book"),
                                   namedColor(NamedColor::Teal)));
    layout->addWidget(new StatTile(QStringLiteral("轉真人"), QStringLiteral("3"), QStringLiteral("person.fill"),
                                   namedColor(NamedColor::Orange)));
    return line;
}

// Collects a failure, a hint and an empty state in one card.
Card *notices()
{
    auto *card = new Card(Card::Header{QStringLiteral("提示與空白狀態"), QStringLiteral("失敗原因原文顯示"),
                                       QStringLiteral("exclamationmark.bubble.fill"), namedColor(NamedColor::Red)});
    // row() lays widgets side by side, so these, which go one below the other, get a vertical box
    // of their own with the same side inset.
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(rowInset, 14, rowInset, 14);
    layout->setSpacing(10);
    // The failure is built from an API error with status 401 and put into words by
    // ErrorText::line(), so the callout shows the text produced for such an error and not a copy
    // typed in here.
    layout->addWidget(Callout::failure(QStringLiteral("驗證失敗：") + Ostrel::ErrorText::line(Ostrel::LineAPIError{401, QStringLiteral("Authentication failed. Confirm that the access token in the authorization header is valid."), QString()})));
    layout->addWidget(new Callout(QStringLiteral("新網址暖機中，健康檢查可能暫時失敗，約一分鐘後會自動恢復。"),
                                  QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue)));
    layout->addWidget(new EmptyState(QStringLiteral("tray"), QStringLiteral("目前沒有待處理的對話"),
                                     QStringLiteral("顧客傳來的訊息需要真人回覆時，會出現在這裡。")));
    card->addRow(body);
    return card;
}

// Three rows: the kit's buttons, its switches and choosers, and Qt's standard controls.
Card *buttonsAndSwitches()
{
    auto *card = new Card(Card::Header{QStringLiteral("按鈕與開關"), QStringLiteral("鍵盤焦點以色調外框標示"),
                                       QStringLiteral("slider.horizontal.3"), namedColor(NamedColor::Indigo)});
    // The first four buttons show one style each; the fifth repeats the bordered style at the
    // small size, for comparison with the test button.
    auto *save = new KitButton(QStringLiteral("儲存變更"), KitButton::Style::Prominent);
    save->setTint(Theme::line());
    auto *test = new KitButton(QStringLiteral("傳送測試訊息"), KitButton::Style::Bordered);
    test->setSymbol(QStringLiteral("paperplane.fill"));
    auto *more = new KitButton(QStringLiteral("了解更多"), KitButton::Style::Borderless);
    auto *plain = new KitButton(QStringLiteral("略過"), KitButton::Style::Plain);
    auto *small = new KitButton(QStringLiteral("重新整理"), KitButton::Style::Bordered);
    small->setControlSize(KitButton::Size::Small);
    small->setSymbol(QStringLiteral("arrow.clockwise"));
    card->addRow(row({save, test, more, plain, small}));
    card->addRow(new CardDivider(rowInset));
    // Each control with two looks appears twice, once set and once as it is built: this switch is
    // turned on, the next is left alone.
    auto *on = new Switch;
    on->setChecked(true);
    auto *off = new Switch;
    // Left without a choice, while the next control is set to index 1, its second segment.
    auto *none = new SegmentedControl({QStringLiteral("今天"), QStringLiteral("本週"), QStringLiteral("本月")});
    auto *chosen = new SegmentedControl({QStringLiteral("全部"), QStringLiteral("待處理"), QStringLiteral("已完成")});
    chosen->setCurrentIndex(1);
    auto *stepper = new Stepper(1, 20, 1);
    // Outside its range, and shown unchanged.
    stepper->setValue(35);
    card->addRow(row({on, off, none, chosen, stepper, new Spinner(16)}, 14));
    card->addRow(new CardDivider(rowInset));
    // Qt's own controls in the kit's style: check boxes in each state, a
    // pop-up menu and a scroll bar.
    auto *ticked = new QCheckBox(QStringLiteral("包含 LINE 憑證"));
    ticked->setChecked(true);
    auto *clear = new QCheckBox(QStringLiteral("包含過期"));
    auto *heldOn = new QCheckBox(QStringLiteral("停用（勾選）"));
    heldOn->setChecked(true);
    heldOn->setEnabled(false);
    auto *heldOff = new QCheckBox(QStringLiteral("停用"));
    heldOff->setEnabled(false);
    auto *menu = new QComboBox;
    // A combo box that was empty takes the first item added as its current one, so that is the
    // text on show.
    menu->addItems({QStringLiteral("不複製，從空白開始"), QStringLiteral("山嵐咖啡")});
    auto *bar = new QScrollBar(Qt::Horizontal);
    // The handle's share of the groove is the page step over range plus page step: 100 of 400, a
    // quarter. A value of 100 puts it a third of the way along, so groove is visible on both
    // sides.
    bar->setRange(0, 300);
    bar->setPageStep(100);
    bar->setValue(100);
    bar->setFixedWidth(140);
    card->addRow(row({ticked, clear, heldOn, heldOff, menu, bar}, 14));
    return card;
}

// Three form rows: a field with help text, a field without, and a tall text box with long help
// text.
Card *form()
{
    auto *card = new Card(Card::Header{QStringLiteral("表單列"), QStringLiteral("左側 190 點的標籤欄"),
                                       QStringLiteral("list.clipboard.fill"), namedColor(NamedColor::Teal)});
    // Rows bring their own insets; a form is rows and dividers, nothing between.
    auto *name = new QLineEdit(QStringLiteral("山嵐咖啡 大安店"));
    FieldStyle::apply(name);
    card->addRow(new FormRow(QStringLiteral("店名"), QStringLiteral("顧客在回覆中看到的名稱"),
                             FormRow::Alignment::Center, name));
    card->addRow(new CardDivider(rowInset));
    auto *token = new QLineEdit(QStringLiteral("U1111111111111111111111111111111a"));
    FieldStyle::apply(token, true);
    // No help text here, so the label stands alone beside its field.
    card->addRow(new FormRow(QStringLiteral("通知對象"), std::nullopt, FormRow::Alignment::Center, token));
    card->addRow(new CardDivider(rowInset));
    auto *notes = new GrowingTextEdit(60, 160);
    notes->setPlainText(QStringLiteral("週一公休；國定假日照常營業。包場需提前七天預約，低消八千元，"
                                       "可自備蛋糕但需收清潔費兩百元。寵物請待在戶外座位區。"));
    // Aligned to the top because the text box is several lines high; the single-line fields above
    // are centred on their labels.
    card->addRow(new FormRow(QStringLiteral("補充說明"),
                             QStringLiteral("很長的說明文字會自動換行，讓標籤欄跟著變高，不會被截斷。"),
                             FormRow::Alignment::Top, notes));
    return card;
}

// Shows the chips, the tag editor, the avatars and the copy button in both of its states.
Card *tagsAndPeople()
{
    auto *card = new Card(Card::Header{QStringLiteral("標籤、頭像與複製"), std::nullopt, QStringLiteral("tag.fill"),
                                       namedColor(NamedColor::Orange)});
    auto *chips = new QWidget;
    // Used in place of row() because it wraps: chips that do not fit continue on the next line.
    auto *flow = new FlowLayout(8, chips);
    flow->setContentsMargins(rowInset, 12, rowInset, 12);
    // Fourteen tags of very different lengths, enough for the wrapping to show.
    const QStringList tags{QStringLiteral("VIP"),      QStringLiteral("常客"),         QStringLiteral("新客"),
                           QStringLiteral("注意"),     QStringLiteral("勿擾"),         QStringLiteral("團體"),
                           QStringLiteral("生日當月"), QStringLiteral("喜歡靠窗的位子"), QStringLiteral("對堅果過敏"),
                           QStringLiteral("每月讀書會"), QStringLiteral("公司下午茶外送"),
                           QStringLiteral("婚禮小物"),  QStringLiteral("外帶"),           QStringLiteral("燕麥奶")};
    // The comparison is by text, so the first tag alone is drawn in the other form. A second tag
    // with the same words would match too.
    for (const QString &tag : tags)
        flow->addWidget(new TagChip(tag, namedColor(NamedColor::Blue), tag == tags.first()));
    card->addRow(chips);
    card->addRow(new CardDivider(rowInset));
    auto *editor = new TagEditor({QStringLiteral("VIP"), QStringLiteral("常客")}, QStringLiteral("新增標籤"),
                                 namedColor(NamedColor::Purple));
    // A box without the closing stretch of row(), so the editor has the full width to itself.
    auto *editorRow = new QWidget;
    auto *editorLayout = new QVBoxLayout(editorRow);
    editorLayout->setContentsMargins(rowInset, 12, rowInset, 12);
    editorLayout->addWidget(editor);
    card->addRow(editorRow);
    card->addRow(new CardDivider(rowInset));
    // A second button beside an untouched one, so that the state after a click and the state at
    // rest are seen together.
    auto *copied = new CopyButton(QStringLiteral("U1111111111111111111111111111111a"));
    // Pressed: the check mark shows for 1.4 s, longer than the image settles. The
    // clipboard is the offscreen platform's own.
    copied->copy();
    // The names cover Chinese and Latin letters and an empty one, for which the avatar has no
    // character to take.
    card->addRow(row({new Avatar(QStringLiteral("林雅婷"), 32), new Avatar(QStringLiteral("陳志明"), 32),
                      new Avatar(QStringLiteral("王美玲"), 32), new Avatar(QStringLiteral("Amy"), 32),
                      new Avatar(QString(), 32), new TextLabel(QStringLiteral("U1111…111a"), 13),
                      new CopyButton(QStringLiteral("U1111111111111111111111111111111a")), copied}));
    return card;
}

} // namespace

// Builds the whole sheet at once and does not change it afterwards. Surfaces gives the display
// widgets; any other value gives the controls.
KitShowcase::KitShowcase(Sheet sheet, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(pageInset, pageInset, pageInset, pageInset);
    column->setSpacing(cardSpacing);
    if (sheet == Sheet::Surfaces) {
        column->addWidget(badgesAndPills());
        column->addWidget(tiles());
        column->addWidget(infoRows());
        column->addWidget(notices());
    } else {
        column->addWidget(buttonsAndSwitches());
        column->addWidget(form());
        column->addWidget(tagsAndPeople());
    }
    // Takes the height left over, so the cards keep their own heights at the top of the sheet.
    column->addStretch();
}

// Shows the frame used around pages, with a banner and one card as content. The caller owns the
// returned widget, and through it the content added here. The model is used only for its
// settings-editing object.
std::unique_ptr<QWidget> KitShowcase::frameSheet(AppModel &model, const PageHeader::Info &header)
{
    auto frame = std::make_unique<PageScaffold>(model.settingsEditing(), header, true);
    frame->addContent(new SupportBanner);

    auto *labels = new Card(Card::Header{QStringLiteral("處理結果與時間"), QStringLiteral("每一頁列出 AI 的處理方式時都用這些標籤"),
                                         QStringLiteral("checklist"), namedColor(NamedColor::Green)});
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(8, chips);
    flow->setContentsMargins(rowInset, 12, rowInset, 12);
    using Kind = Ostrel::ProcessingOutcome::Kind;
    // Listed by hand, so a new kind appears on the sheet only once it is added here.
    for (const Kind kind : {Kind::Faq, Kind::Generated, Kind::Greeting, Kind::Handoff, Kind::NoAnswer,
                            Kind::HumanMode, Kind::OffHours, Kind::BookingConfirmed, Kind::QuoteDone, Kind::Error}) {
        // Label and colour both come from outcomeDisplay(), so the sheet cannot drift from the
        // wording and colours that function gives.
        const OutcomeDisplay display = outcomeDisplay(kind);
        flow->addWidget(new StatusPill(display.label, display.color, true));
    }
    labels->addRow(chips);
    labels->addRow(new CardDivider(rowInset));
    // Passed both as the starting point and as the reference, so the texts depend on the
    // differences alone and not on when the image is made.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList times;
    // 20 seconds, 5 minutes, 2 hours and 25 hours, one sample for each step of scale from seconds
    // to more than a day.
    for (const qint64 ago : {20, 300, 7200, 90000})
        times.append(relativeDescription(now.addSecs(-ago), now));
    labels->addRow(row({new AppIconView(40), new TextLabel(times.join(QStringLiteral("・")), 13,
                                                           QFont::Normal, namedColor(NamedColor::SecondaryText))}));
    frame->addContent(labels);
    return frame;
}

// A plain widget subclass draws no background by itself, so the page colour is filled in here
// before the cards draw themselves on top. The colour is resolved at each paint, not stored, so a
// repaint picks up the value that then applies.
void KitShowcase::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Theme::page().resolve());
}

} // namespace OstrelApp
