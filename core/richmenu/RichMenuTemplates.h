#pragma once

// The ready-made designs a new rich menu can start from. A template holds a
// function that builds a fresh design with new identifiers on every call, so the
// same template serves any number of times, from any thread.

#include "core/richmenu/RichMenuDesign.h"

#include <QList>
#include <QString>

#include <functional>

namespace Ostrel::RichMenuTemplates {

struct Template
{
    QString id;      // stable key
    QString name;    // Chinese display name
    QString summary; // one line listing what the menu offers
    std::function<RichMenuDesign()> make;
};

// The six templates: restaurant, beauty, course, retail, tabs, blank.
const QList<Template> &all();

// The map home page that the "交通方式" and "上課地點" areas open.
inline constexpr char16_t mapHome[] = u"https://www.openstreetmap.org";

} // namespace Ostrel::RichMenuTemplates
