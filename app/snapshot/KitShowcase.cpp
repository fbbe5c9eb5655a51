#include "app/snapshot/KitShowcase.h"

#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/EmptyState.h"
#include "app/ui/IconBadge.h"
#include "app/ui/IconView.h"
#include "app/ui/InfoRow.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SourceLabel.h"
#include "app/ui/StatTile.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

constexpr int pageInset = 32;
constexpr int cardSpacing = 20;
constexpr int rowInset = 18;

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
    card->addRow(row({new StatusPill(QStringLiteral("運作中"), namedColor(NamedColor::Green), true),
                      new StatusPill(QStringLiteral("需要注意"), namedColor(NamedColor::Orange), true),
                      new StatusPill(QStringLiteral("錯誤"), namedColor(NamedColor::Red), true),
                      new StatusPill(QStringLiteral("未設定"), namedColor(NamedColor::Gray), true),
                      new StatusPill(QStringLiteral("已確認"), namedColor(NamedColor::Blue), false),
                      new StatusPill(sourceLabel(QStringLiteral("faq:1")), namedColor(NamedColor::Teal), false)}));
    return card;
}

Card *infoRows()
{
    auto *card = new Card(Card::Header{QStringLiteral("資訊列"), std::nullopt, QStringLiteral("info.circle.fill"),
                                       namedColor(NamedColor::Blue)});
    card->addRow(new InfoRow(QStringLiteral("公開網址"), QStringLiteral("globe"),
                             QStringLiteral("https://misty-ridge-coffee.trycloudflare.com/webhook/demo0001")));
    card->addRow(new CardDivider(rowInset));
    card->addRow(new InfoRow(QStringLiteral("營業時間"), QStringLiteral("clock"),
                             QStringLiteral("週二至週五 9:00–18:00，週六、週日 10:00–20:00，週一公休")));
    card->addRow(new CardDivider(rowInset));
    auto *elided = new ElidedLabel(QStringLiteral("這是一段很長的顧客留言，說明想在週末下午包場辦讀書會，"
                                                  "希望提供投影機、延長線與每人一杯飲品，並詢問是否能自備點心"),
                                   13, QFont::Normal, namedColor(NamedColor::SecondaryText));
    elided->setElideMode(Qt::ElideMiddle);
    card->addRow(new InfoRow(QStringLiteral("最後訊息"), QStringLiteral("text.bubble"), elided));
    card->addRow(new CardDivider(rowInset));
    card->addRow(row({new IconView(QStringLiteral("checkmark.circle.fill"), 15, Theme::line()),
                      new TextLabel(QStringLiteral("回覆來源：") + sourceLabel(QStringLiteral("doc:3")), 13),
                      new IconView(QStringLiteral("person.fill"), 15, namedColor(NamedColor::Orange)),
                      new TextLabel(sourceLabel(QStringLiteral("handoff")), 13)},
                     6));
    return card;
}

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

Card *notices()
{
    auto *card = new Card(Card::Header{QStringLiteral("提示與空白狀態"), QStringLiteral("失敗原因原文顯示"),
                                       QStringLiteral("exclamationmark.bubble.fill"), namedColor(NamedColor::Red)});
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(rowInset, 14, rowInset, 14);
    layout->setSpacing(10);
    layout->addWidget(Callout::failure(QStringLiteral("無法驗證 Channel access token：LINE 回覆 401，"
                                                      "請到 LINE Developers 重新發行後再貼上。")));
    layout->addWidget(new Callout(QStringLiteral("新網址暖機中，健康檢查可能暫時失敗，約一分鐘後會自動恢復。"),
                                  QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue)));
    layout->addWidget(new EmptyState(QStringLiteral("tray"), QStringLiteral("目前沒有待處理的對話"),
                                     QStringLiteral("顧客傳來的訊息需要真人回覆時，會出現在這裡。")));
    card->addRow(body);
    return card;
}

} // namespace

KitShowcase::KitShowcase(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(pageInset, pageInset, pageInset, pageInset);
    column->setSpacing(cardSpacing);
    column->addWidget(badgesAndPills());
    column->addWidget(tiles());
    column->addWidget(infoRows());
    column->addWidget(notices());
    column->addStretch();
}

void KitShowcase::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Theme::page().resolve());
}

} // namespace OstrelApp
