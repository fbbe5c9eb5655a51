#pragma once

// The friend attributes of an attribute broadcast: LINE picks the recipients
// among the account's friends by gender, age, area, phone type and how long they
// have been friends, optionally only within an uploaded audience of the shop's
// tagged customers. Stored inside the broadcast as its "attributes".
//
// A stored filter may hold values this system does not offer (an older or a
// hand-edited record): problems() reports each, and demographicJSON() never
// sends one.

#include "core/line/LineDemographics.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Ostrel {

struct AttributeFilter
{
    static const QList<int> &ageSteps();
    static const QList<int> &friendSteps();
    // The 22 area codes with their names, in the editor's order.
    static const QList<std::pair<QString, QString>> &areaNames();

    QStringList genders{};            // "male" and/or "female"
    std::optional<int> ageFrom{};     // inclusive, one of ageSteps
    std::optional<int> ageTo{};       // exclusive, one of ageSteps
    QStringList areas{};              // codes of areaNames
    QStringList appTypes{};           // "ios" and/or "android"
    std::optional<int> friendFrom{};  // days, at least; one of friendSteps
    std::optional<int> friendTo{};    // days, fewer than; one of friendSteps
    QStringList tags{};               // narrows the send to the customers who carry them

    // The name of an area code, or the code itself when the table lacks it.
    static QString areaName(const QString &code);

    bool hasDemographics() const;
    bool isEmpty() const { return !hasDemographics() && tags.isEmpty(); }
    // Why the filter cannot be sent, empty when it can: a range whose upper limit
    // is not above its lower one, then every value outside the offered ones.
    QStringList problems() const;
    // LINE's demographic filter object of a narrowcast; absent without a condition.
    std::optional<QJsonObject> demographicJSON() const;
    QString summary() const;
    // The estimated recipients out of `base` people, from the account's shares
    // by attribute; `base` itself without usable demographics.
    qint64 estimate(qint64 base, const std::optional<LineDemographics> &demographics) const;

    QJsonObject toJson() const;
    static std::optional<AttributeFilter> fromJson(const QJsonValue &value);

    friend bool operator==(const AttributeFilter &, const AttributeFilter &) = default;
};

} // namespace Ostrel
