#pragma once

#include "core/richmenu/ContentButton.h"
#include "core/util/Ids.h"

#include <QList>
#include <QString>

namespace Ostrel {

// One card or list entry of a content deck. An empty string means none.
struct ContentItem
{
    QString id = Ids::uuidText();
    QString title{};
    QString body{};
    QString tag{};
    QString imageURL{};
    QList<ContentButton> buttons{};

    friend bool operator==(const ContentItem &, const ContentItem &) = default;
};

} // namespace Ostrel
