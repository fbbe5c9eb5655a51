#pragma once

// A rectangle in fractions of the menu image (0 to 1).

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace Ostrel {

struct RMRect
{
    struct Pixels
    {
        int x = 0;
        int y = 0;
        int width = 1;
        int height = 1;

        friend bool operator==(const Pixels &, const Pixels &) = default;
    };

    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    // Whole pixels of an image of the given size. Both edges are rounded the same
    // way (halves away from zero), so rectangles that touch as fractions touch in
    // pixels; width and height are at least 1.
    Pixels pixels(int width, int height) const;

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<RMRect> fromJson(const QJsonValue &value);

    friend bool operator==(const RMRect &, const RMRect &) = default;
};

} // namespace Ostrel
