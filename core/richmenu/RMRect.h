#pragma once

// A rectangle in fractions of the whole menu image: x from the left edge, y from
// the top edge downwards, w and h as parts of the full width and height. All
// rich-menu geometry is held in these fractions and turned into pixels only for
// an image or a LINE request. Any values are representable; the validator says
// which ones a design may hold.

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

    // How far rectangles may reach past the image or into each other and still
    // count as inside or apart: 1.25 pixels across a 2500-pixel width.
    static constexpr double tolerance = 0.0005;

    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    double maxX() const { return x + w; }
    double maxY() const { return y + h; }

    // Whether the two overlap by more than the tolerance along both axes; touching
    // rectangles do not. A comparison with a value that is not a number is false.
    bool intersects(const RMRect &other) const;
    // Within the whole image, up to the tolerance, with a positive size.
    bool isInsideUnit() const;
    // A rectangle given in fractions of `region` in fractions of the whole image, and back.
    RMRect mapped(const RMRect &region) const;
    RMRect unmapped(const RMRect &region) const;

    // Whole pixels of an image of the given size. The edges are rounded (halves
    // away from zero), not the sizes, so rectangles that touch as fractions touch
    // in pixels; width and height are at least 1. Edges are held within the image,
    // and a coordinate that is not a finite number counts as 0: LINE takes no
    // bounds outside the image, and such a rectangle never reaches this far in a
    // design the validator accepted.
    Pixels pixels(int width, int height) const;

    // The database's JSON form: the keys "x", "y", "w", "h", all required.
    QJsonObject toJson() const;
    static std::optional<RMRect> fromJson(const QJsonValue &value);

    friend bool operator==(const RMRect &, const RMRect &) = default;
};

} // namespace Ostrel
