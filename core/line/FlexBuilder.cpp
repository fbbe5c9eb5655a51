#include "core/line/FlexBuilder.h"

#include "core/line/LineActionJSON.h"
#include "core/line/VKPostback.h"
#include "core/util/Json.h"
#include "core/util/Text.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace Ostrel::FlexBuilder {

namespace {

QList<LineOutgoing> carousel(const ContentDeck &deck, const QList<QuickReply> &extraQuickReplies)
{
    if (deck.items.isEmpty())
        return {LineOutgoing::text(deck.name)};
    const QString accent = color(deck);
    QJsonArray bubbles;
    for (qsizetype i = 0; i < std::min<qsizetype>(deck.items.size(), maxBubbles); ++i)
        bubbles.append(bubble(deck.items[i], accent));
    const QJsonObject contents = bubbles.size() == 1
        ? bubbles[0].toObject()
        : QJsonObject{{QStringLiteral("type"), QStringLiteral("carousel")}, {QStringLiteral("contents"), bubbles}};
    QStringList titles;
    for (qsizetype i = 0; i < std::min<qsizetype>(deck.items.size(), maxAltTextTitles); ++i)
        titles.append(deck.items[i].title);
    const QString altText = deck.name + QStringLiteral("：") + titles.join(QStringLiteral("、"));

    QList<LineOutgoing> result;
    if (!deck.text.isEmpty())
        result.append(LineOutgoing::text(deck.text));
    result.append(LineOutgoing::flex(altText, data(contents), extraQuickReplies));
    return result;
}

QJsonObject tabCell(const ContentDeck &deck, const ContentItem &item, int index, bool selected, const QString &accent)
{
    const QString title = Text::prefixGraphemes(item.title, maxTabLabelGraphemes);
    return {
        {QStringLiteral("type"), QStringLiteral("box")},
        {QStringLiteral("layout"), QStringLiteral("vertical")},
        {QStringLiteral("cornerRadius"), QStringLiteral("8px")},
        {QStringLiteral("paddingAll"), QStringLiteral("8px")},
        {QStringLiteral("backgroundColor"), selected ? accent : QStringLiteral("#F1F3F2")},
        {QStringLiteral("action"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("postback")},
                     {QStringLiteral("label"), title},
                     {QStringLiteral("data"), VKPostback::tabCard(deck.id, index).data()}}},
        {QStringLiteral("contents"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                {QStringLiteral("text"), title},
                                {QStringLiteral("size"), QStringLiteral("sm")},
                                {QStringLiteral("align"), QStringLiteral("center")},
                                {QStringLiteral("weight"), selected ? QStringLiteral("bold") : QStringLiteral("regular")},
                                {QStringLiteral("color"), selected ? QStringLiteral("#FFFFFF") : QStringLiteral("#555555")}}}},
    };
}

} // namespace

QString color(const ContentDeck &deck)
{
    // \A and \z: the whole text must be the colour ("$" would also accept a
    // trailing line feed, which LINE rejects).
    static const QRegularExpression pattern(QStringLiteral("\\A#[0-9A-Fa-f]{6}\\z"));
    const QString trimmed = Text::trimmedSpaces(deck.accentHex);
    return pattern.match(trimmed).hasMatch() ? trimmed : defaultAccent;
}

QByteArray data(const QJsonObject &object)
{
    // Serializing a QJsonObject cannot fail; the fallback of "{}" is never needed.
    return Json::compact(object);
}

QList<LineOutgoing> messages(const ContentDeck &deck, int page, int tab, const QList<QuickReply> &extraQuickReplies)
{
    switch (deck.kind) {
    case DeckKind::Text:
        return {LineOutgoing::text(deck.text, extraQuickReplies)};
    case DeckKind::Carousel:
        return carousel(deck, extraQuickReplies);
    case DeckKind::List:
        return {listPage(deck, page)};
    case DeckKind::Tabs:
        return {tabCard(deck, tab)};
    }
    return {};
}

QJsonObject bubble(const ContentItem &item, const QString &accent, const std::optional<QJsonObject> &header)
{
    QJsonArray contents{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                    {QStringLiteral("text"), Text::prefixGraphemes(item.title, maxTitleGraphemes)},
                                    {QStringLiteral("weight"), QStringLiteral("bold")},
                                    {QStringLiteral("size"), QStringLiteral("lg")},
                                    {QStringLiteral("wrap"), true}}};
    if (!item.tag.isEmpty()) {
        contents.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                    {QStringLiteral("text"), Text::prefixGraphemes(item.tag, maxTagGraphemes)},
                                    {QStringLiteral("size"), QStringLiteral("md")},
                                    {QStringLiteral("color"), accent},
                                    {QStringLiteral("weight"), QStringLiteral("bold")},
                                    {QStringLiteral("margin"), QStringLiteral("sm")}});
    }
    if (!item.body.isEmpty()) {
        contents.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                    {QStringLiteral("text"), Text::prefixGraphemes(item.body, maxBodyGraphemes)},
                                    {QStringLiteral("size"), QStringLiteral("sm")},
                                    {QStringLiteral("color"), QStringLiteral("#666666")},
                                    {QStringLiteral("wrap"), true},
                                    {QStringLiteral("margin"), QStringLiteral("md")}});
    }
    QJsonObject result{
        {QStringLiteral("type"), QStringLiteral("bubble")},
        {QStringLiteral("size"), QStringLiteral("kilo")},
        {QStringLiteral("body"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("box")},
                     {QStringLiteral("layout"), QStringLiteral("vertical")},
                     {QStringLiteral("spacing"), QStringLiteral("sm")},
                     {QStringLiteral("contents"), contents}}},
    };
    if (header)
        result.insert(QStringLiteral("header"), *header);
    // LINE shows only images served over HTTPS.
    if (item.imageURL.toLower().startsWith(u"https://")) {
        result.insert(QStringLiteral("hero"), QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                                          {QStringLiteral("url"), item.imageURL},
                                                          {QStringLiteral("size"), QStringLiteral("full")},
                                                          {QStringLiteral("aspectRatio"), QStringLiteral("20:13")},
                                                          {QStringLiteral("aspectMode"), QStringLiteral("cover")}});
    }
    QJsonArray buttons;
    for (qsizetype i = 0; i < std::min<qsizetype>(item.buttons.size(), maxButtons); ++i) {
        if (auto button = buttonJSON(item.buttons[i], i == 0, accent))
            buttons.append(*button);
    }
    if (!buttons.isEmpty()) {
        result.insert(QStringLiteral("footer"), QJsonObject{{QStringLiteral("type"), QStringLiteral("box")},
                                                            {QStringLiteral("layout"), QStringLiteral("vertical")},
                                                            {QStringLiteral("spacing"), QStringLiteral("sm")},
                                                            {QStringLiteral("contents"), buttons}});
    }
    return result;
}

std::optional<QJsonObject> buttonJSON(const ContentButton &button, bool primary, const QString &accent)
{
    auto action = LineActionJSON::action(button.action, button.title);
    if (!action)
        return std::nullopt;
    if (button.action.kind == RichMenuActionKind::Reply) {
        if (button.action.deckId.isEmpty())
            return std::nullopt;
        action->insert(QStringLiteral("data"), VKPostback::deck(button.action.deckId).data());
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("button")},
                       {QStringLiteral("style"), primary ? QStringLiteral("primary") : QStringLiteral("link")},
                       {QStringLiteral("color"), accent},
                       {QStringLiteral("height"), QStringLiteral("sm")},
                       {QStringLiteral("action"), *action}};
}

LineOutgoing listPage(const ContentDeck &deck, int page)
{
    const int pages = deck.pageCount();
    const int size = deck.clampedPageSize();
    const int current = std::min(std::max(page, 1), pages);
    const int first = size * (current - 1);
    const int last = std::min<int>(int(deck.items.size()), first + size);

    QStringList lines;
    QString heading = QStringLiteral("【") + deck.name + QStringLiteral("】");
    if (pages >= 2)
        heading += QStringLiteral("第 %1／%2 頁").arg(current).arg(pages);
    lines.append(heading);
    if (!deck.text.isEmpty())
        lines.append(deck.text);

    QList<QuickReply> quickReplies;
    for (int i = first; i < last; ++i) {
        const int number = i + 1;
        const QString line = QString::number(number) + QStringLiteral(". ") + deck.items[i].title;
        lines.append(line);
        const QString text = Text::graphemeCount(line) <= maxEntryTextGraphemes ? line : QString::number(number);
        quickReplies.append(QuickReply::make(Text::prefixGraphemes(line, maxEntryLabelGraphemes), text,
                                             VKPostback::listItem(deck.id, i).data()));
    }
    const auto navigation = [&](const QString &label, int target) {
        quickReplies.append(QuickReply::make(label, label, VKPostback::listPage(deck.id, target).data()));
    };
    if (current > 1)
        navigation(QStringLiteral("上一頁"), current - 1);
    if (current < pages)
        navigation(QStringLiteral("下一頁"), current + 1);
    if (pages >= 2 && current != 1)
        navigation(QStringLiteral("回目錄"), 1);
    return LineOutgoing::text(lines.join(u'\n'), quickReplies);
}

std::optional<LineOutgoing> listItem(const ContentDeck &deck, int index)
{
    if (index < 0 || index >= deck.items.size())
        return std::nullopt;
    const ContentItem &item = deck.items[index];
    const QString text = item.body.isEmpty() ? item.title : item.body;
    const int page = index / deck.clampedPageSize() + 1;
    return LineOutgoing::text(text, {QuickReply::make(QStringLiteral("回到清單"), QStringLiteral("回到清單"),
                                                      VKPostback::listPage(deck.id, page).data())});
}

LineOutgoing tabCard(const ContentDeck &deck, int tab)
{
    const int count = int(std::min<qsizetype>(deck.items.size(), maxTabs));
    if (count == 0)
        return LineOutgoing::text(deck.name);
    const int selected = std::clamp(tab, 0, count - 1);
    const QString accent = color(deck);
    QJsonArray cells;
    for (int i = 0; i < count; ++i)
        cells.append(tabCell(deck, deck.items[i], i, i == selected, accent));
    const QJsonObject row{{QStringLiteral("type"), QStringLiteral("box")},
                          {QStringLiteral("layout"), QStringLiteral("horizontal")},
                          {QStringLiteral("spacing"), QStringLiteral("xs")},
                          {QStringLiteral("paddingAll"), QStringLiteral("8px")},
                          {QStringLiteral("contents"), cells}};
    const ContentItem &item = deck.items[selected];
    return LineOutgoing::flex(deck.name + QStringLiteral("・") + item.title, data(bubble(item, accent, row)));
}

} // namespace Ostrel::FlexBuilder
