/*
 * Fills a card with three blocks divided by lines: a note with two link buttons, a chat account
 * with a button to add it, and an e-mail address with a copy button. The first three buttons each
 * open an AppLinks address. The copy button alone has state: a click fills the clipboard and calls
 * setCopied(true), and a scheduled callback later calls setCopied(false), with the flag and the
 * button's text changed together.
 */
#include "app/ui/SupportCard.h"

#include "app/ui/AppLinks.h"
#include "app/ui/CardDivider.h"
#include "app/ui/CopyButton.h"
#include "app/ui/FormRow.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

// Text the user can select by mouse or keyboard to copy it by hand. It has no parent yet; the
// caller must place it in a layout.
TextLabel *selectableMono(const QString &text)
{
    auto *label = new TextLabel(text);
    label->setFont(KitFont::monospaced(12.5));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QWidget *controlRow(QWidget *first, QWidget *second)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Adding both widgets to the layout makes this row their parent, which is why callers can
    // create them without one.
    layout->addWidget(first, 0, Qt::AlignVCenter);
    layout->addWidget(second, 0, Qt::AlignVCenter);
    // The stretch takes the spare width and keeps the pair together at the leading edge.
    layout->addStretch(1);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return row;
}

} // namespace

SupportCard::SupportCard(QWidget *parent)
    : Card(Header{tr("關於Vorsk"), tr("版本 ") + AppLinks::version() + tr("・Beta 測試版"), QStringLiteral("heart.fill"),
                  namedColor(NamedColor::Pink)},
           parent)
{
    setObjectName(QStringLiteral("supportCard"));
    auto *top = new QWidget;
    auto *column = new QVBoxLayout(top);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(12);
    auto *note = new TextLabel(tr("Vorsk免費開放給大家使用。如果它幫你省下了回訊息的時間，歡迎到我的 YouTube "
                                  "頻道看看，喜歡的話可以加入頻道會員支持後續開發。"),
                               13);
    note->setWordWrap(true);
    column->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_youtube = new KitButton(tr("前往 YouTube 頻道"), KitButton::Style::Prominent);
    m_youtube->setObjectName(QStringLiteral("youtubeButton"));
    m_youtube->setSymbol(QStringLiteral("play.rectangle.fill"));
    m_youtube->setTint(namedColor(NamedColor::Red));
    m_website = new KitButton(tr("官網與使用教學"), KitButton::Style::Bordered);
    m_website->setObjectName(QStringLiteral("websiteButton"));
    m_website->setSymbol(QStringLiteral("book"));
    buttons->addWidget(m_youtube);
    buttons->addWidget(m_website);
    buttons->addStretch(1);
    // From here the two buttons belong to the top widget, whose layout this one joins.
    column->addLayout(buttons);
    addRow(top);

    addRow(new CardDivider(18));
    m_addFriend = new KitButton(tr("加入好友"), KitButton::Style::Bordered);
    m_addFriend->setObjectName(QStringLiteral("addFriendButton"));
    m_addFriend->setControlSize(KitButton::Size::Small);
    addRow(new FormRow(tr("線上客服"), tr("這個官方帳號由開發者自己用Vorsk架設的小幫手回覆，也歡迎直接試試看。"),
                       FormRow::Alignment::Center, controlRow(selectableMono(AppLinks::lineOAId()), m_addFriend)));

    addRow(new CardDivider(18));
    m_copy = new KitButton(tr("複製"), KitButton::Style::Bordered);
    m_copy->setObjectName(QStringLiteral("copyEmailButton"));
    m_copy->setControlSize(KitButton::Size::Small);
    addRow(new FormRow(tr("問題回報"), tr("遇到問題或想要的功能，歡迎來信"), FormRow::Alignment::Center,
                       controlRow(selectableMono(AppLinks::supportEmail()), m_copy)));

    connect(m_youtube, &KitButton::clicked, this, [] { AppLinks::open(AppLinks::youtube()); });
    connect(m_website, &KitButton::clicked, this, [] { AppLinks::open(AppLinks::website()); });
    connect(m_addFriend, &KitButton::clicked, this, [] { AppLinks::open(AppLinks::lineOA()); });
    connect(m_copy, &KitButton::clicked, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(AppLinks::supportEmail());
        // Shown at once; the callback below puts the usual text back after copiedDuration.
        setCopied(true);
        // Each click its own reset, as the copy button's.
        QPointer<SupportCard> self(this);
        CopyButton::schedule(this, copiedDuration, [self] {
            // The card may be destroyed before the callback runs; the QPointer is then null and
            // nothing is touched.
            if (self)
                self->setCopied(false);
        });
    });
}

void SupportCard::setCopied(bool copied)
{
    m_copied = copied;
    m_copy->setText(copied ? tr("已複製") : tr("複製"));
    // The two texts differ in length, so the layout must measure the button again.
    m_copy->updateGeometry();
}

} // namespace OstrelApp
