#pragma once

// The shop's own facts. `promptText` is what the language model sees of them in
// every answer prompt.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

struct ShopProfile
{
    QString name{};
    QString businessHours{};
    QString address{};
    QString phone{};
    QString website{};
    QString extra{}; // short fixed facts, free text, may span several lines

    // One labelled line per non-empty field ("店名：…", "營業時間：…", "地址：…",
    // "電話：…", "官網：…", then `extra` without a label), joined by line feeds.
    // The test is on the raw value, so a value of spaces still gives its line.
    QString promptText() const;
    // True when every field is blank after trimming white space and line breaks.
    bool isEmpty() const;

    QJsonObject toJson() const;
    static std::optional<ShopProfile> fromJson(const QJsonValue &value);

    friend bool operator==(const ShopProfile &, const ShopProfile &) = default;
};

} // namespace Ostrel
