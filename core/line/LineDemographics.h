#pragma once

// The share of the account's friends by gender, age, area, app and friendship
// period. Read leniently: a malformed answer gives "not available" and empty lists.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace Ostrel {

struct LineDemographics
{
    struct Item
    {
        QString key{};          // the group's key exactly as LINE gives it
        double percentage = 0;

        const QString &id() const { return key; }
        friend bool operator==(const Item &, const Item &) = default;
    };

    bool available = false;
    QList<Item> genders{};
    QList<Item> ages{};
    QList<Item> areas{};
    QList<Item> appTypes{};
    QList<Item> periods{};

    static LineDemographics parse(const QByteArray &bytes);
    // The items of one list of the answer: entries without a string under
    // `itemKey` are dropped; a list with any element that is no object is empty.
    static QList<Item> items(const QJsonObject &answer, const QString &listKey, const QString &itemKey);

    static QString genderLabel(const QString &key);
    static QString appLabel(const QString &key);
    static QString periodLabel(const QString &key);
    static QString areaLabel(const QString &key);
    // "15–19 歲", "14 歲以下", "50 歲以上", "未知", or the key itself.
    static QString ageLabel(const QString &key);
    // Youngest first; 998 for keys without numbers, 999 for "unknown".
    static int ageOrder(const QString &key);
    static const QStringList &periodOrder();

    friend bool operator==(const LineDemographics &, const LineDemographics &) = default;
};

} // namespace Ostrel
