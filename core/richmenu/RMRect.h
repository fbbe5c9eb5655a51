#pragma once

// A rectangle in fractions of the menu image (0 to 1).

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

    friend bool operator==(const RMRect &, const RMRect &) = default;
};

} // namespace Ostrel
