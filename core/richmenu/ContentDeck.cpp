/*
 * Holds the texts, keyword matching, paging arithmetic, checks and JSON form of a content deck.
 * Only issues() judges a deck: the JSON methods carry its values as they are, so an unfinished
 * deck can be stored and read back. The limits come from the constants in the header, but the
 * user-facing texts spell the numbers out, so changing a limit means changing those texts too.
 */
#include "core/richmenu/ContentDeck.h"

#include "core/richmenu/RichMenuValidator.h"
#include "core/store/StoreJson.h"
#include "core/util/Json.h"
#include "core/util/Text.h"

#include <algorithm>

namespace Ostrel {

QString label(DeckKind kind)
{
    switch (kind) {
    case DeckKind::Text:
        return QStringLiteral("一段文字");
    case DeckKind::Carousel:
        return QStringLiteral("卡片輪播（左右滑動）");
    case DeckKind::List:
        return QStringLiteral("翻頁清單（上一頁／下一頁）");
    case DeckKind::Tabs:
        return QStringLiteral("分頁籤卡片");
    }
    // The switch has no default, so this is reached only by a value outside the enumerators.
    return {};
}

QString help(DeckKind kind)
{
    switch (kind) {
    case DeckKind::Text:
        return QStringLiteral("回覆一段文字，可附快速回覆按鈕");
    case DeckKind::Carousel:
        return QStringLiteral("最多 12 張卡片，每張可放圖片、標題、說明、價格與 3 顆按鈕");
    case DeckKind::List:
        return QStringLiteral("項目很多時分頁顯示，每頁 3 到 8 項，顧客點項目看答案");
    case DeckKind::Tabs:
        return QStringLiteral("卡片上方有 2 到 4 個分頁籤。LINE 訊息送出後不能修改，每切一次分頁會多一則新訊息");
    }
    return {};
}

int ContentDeck::clampedPageSize() const
{
    // The stored value may be anything, for instance 0 or 50; this yields 3 or 8, which also keeps
    // pageCount() from dividing by zero.
    return std::clamp(pageSize, minPageSize, maxPageSize);
}

int ContentDeck::pageCount() const
{
    const qsizetype size = clampedPageSize();
    const qsizetype count = items.size();
    // Adding size - 1 before the integer division rounds up: 11 items at 5 per page give 15 / 5 =
    // 3. No items give 4 / 5 = 0, raised to 1.
    return int(std::max<qsizetype>(1, (count + size - 1) / size));
}

bool ContentDeck::matches(const QString &message) const
{
    const QString trimmed = Text::trimmedWhitespace(message);
    // A blank message answers nothing, whatever the keywords are.
    if (trimmed.isEmpty())
        return false;
    const QString folded = Text::foldWidthAndCase(trimmed);
    return std::any_of(keywords.begin(), keywords.end(), [&](const QString &keyword) {
        const QString word = Text::trimmedWhitespace(keyword);
        // Blank keywords are skipped, and both sides are folded the same way before the
        // comparison. Equality is on the whole text, so the keyword "FAQ" matches " faq " but not
        // "faq please".
        return !word.isEmpty() && Text::foldWidthAndCase(word) == folded;
    });
}

QStringList ContentDeck::issues() const
{
    // Findings are collected rather than stopping at the first, in the order name, kind, opening
    // text, items, so one call reports everything.
    QStringList found;
    if (Text::trimmedSpaces(name).isEmpty())
        found.append(QStringLiteral("請輸入內容組名稱"));
    switch (kind) {
    case DeckKind::Text:
        if (Text::trimmedWhitespace(text).isEmpty())
            found.append(QStringLiteral("請輸入回覆文字"));
        // The limit counts graphemes of the untrimmed text, so surrounding white space uses up
        // part of the 5000.
        if (Text::graphemeCount(text) > maxTextLength)
            found.append(QStringLiteral("文字最多 5000 字"));
        break;
    case DeckKind::Carousel:
        if (items.isEmpty())
            found.append(QStringLiteral("至少要有一張卡片"));
        else if (items.size() > maxCarouselCards)
            found.append(QStringLiteral("卡片輪播最多 12 張"));
        break;
    case DeckKind::List:
        if (items.isEmpty())
            found.append(QStringLiteral("至少要有一個項目"));
        break;
    case DeckKind::Tabs:
        if (items.size() < minTabs)
            found.append(QStringLiteral("分頁籤卡片至少要有 2 個分頁"));
        else if (items.size() > maxTabs)
            found.append(QStringLiteral("分頁籤卡片最多 4 個分頁"));
        break;
    }
    // The opening text of the other kinds goes out as a message of its own, with
    // the same limit as a text deck's reply.
    if (kind != DeckKind::Text && text.size() > maxTextLength && Text::graphemeCount(text) > maxTextLength)
        found.append(QStringLiteral("文字最多 5000 字"));

    for (qsizetype n = 0; n < items.size(); ++n) {
        const ContentItem &item = items[n];
        // Names the item in its findings: by title, or by its position counted from 1 when the
        // title is empty, so the third untitled item reads "第 3 項".
        const QString label = item.title.isEmpty() ? QStringLiteral("第 %1 項").arg(n + 1) : u'「' + item.title + u'」';
        if (Text::trimmedSpaces(item.title).isEmpty())
            found.append(label + QStringLiteral("要有標題"));
        if (!item.imageURL.isEmpty() && !item.imageURL.toLower().startsWith(QStringLiteral("https://")))
            found.append(label + QStringLiteral("的圖片網址要以 https:// 開頭"));
        if (item.buttons.size() > maxButtons)
            found.append(label + QStringLiteral("最多 3 顆按鈕"));
        for (const ContentButton &button : item.buttons) {
            if (Text::trimmedSpaces(button.title).isEmpty())
                found.append(label + QStringLiteral("有按鈕沒有文字"));
            const QString named = label + QStringLiteral("的按鈕「") + button.title + u'」';
            if (button.action.kind == RichMenuActionKind::Message && Text::trimmedSpaces(button.action.text).isEmpty())
                found.append(named + QStringLiteral("要填送出的文字"));
            if (button.action.kind == RichMenuActionKind::Uri) {
                // The returned text is appended straight after the button's name, so it has to
                // read as the rest of that sentence.
                if (const auto error = RichMenuValidator::uriError(button.action.url))
                    found.append(named + *error);
            }
        }
    }
    return found;
}

QJsonObject ContentDeck::toJson() const
{
    // pageSize is written as stored, not clamped, so a round trip keeps the user's number.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), enumToString(kind)},
        {QStringLiteral("text"), text},
        {QStringLiteral("items"), Json::recordArray(items)},
        {QStringLiteral("pageSize"), pageSize},
        {QStringLiteral("keywords"), Json::stringArray(keywords)},
        {QStringLiteral("accentHex"), accentHex},
        {QStringLiteral("updatedAt"), StoreJson::timeText(updatedAt)},
    };
}

std::optional<ContentDeck> ContentDeck::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    ContentDeck deck;
    deck.id = reader.string(u"id");
    deck.name = reader.string(u"name");
    deck.kind = reader.enumeration<DeckKind>(u"kind");
    deck.text = reader.string(u"text");
    deck.items = reader.records<ContentItem>(u"items");
    deck.pageSize = reader.integer(u"pageSize");
    deck.keywords = reader.strings(u"keywords");
    deck.accentHex = reader.string(u"accentHex");
    deck.updatedAt = StoreJson::time(reader, u"updatedAt");
    if (!reader.ok())
        return std::nullopt;
    return deck;
}

} // namespace Ostrel
