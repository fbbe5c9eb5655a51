#include "app/ui/Theme.h"

namespace OstrelApp::Theme {

namespace {

// A grey of the given white level (0 black, 1 white) and opacity.
QColor white(double level, double opacity = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(opacity));
}

} // namespace

// Each built once on first use; function-local statics are thread-safe.
const DynamicColor &line()
{
    static const DynamicColor c(QColor::fromRgbF(6 / 255.f, 199 / 255.f, 85 / 255.f));
    return c;
}

const DynamicColor &page()
{
    static const DynamicColor c(white(0.962), white(0.105));
    return c;
}

const DynamicColor &card()
{
    static const DynamicColor c(white(1), white(0.165));
    return c;
}

const DynamicColor &field()
{
    static const DynamicColor c(white(0.955), white(0.215));
    return c;
}

const DynamicColor &border()
{
    static const DynamicColor c(white(0, 0.085), white(1, 0.09));
    return c;
}

const DynamicColor &separator()
{
    static const DynamicColor c(white(0, 0.06), white(1, 0.07));
    return c;
}

const DynamicColor &bubbleCustomer()
{
    static const DynamicColor c(white(1), white(0.24));
    return c;
}

const DynamicColor &chatBackground()
{
    static const DynamicColor c(QColor::fromRgbF(0.925f, 0.94f, 0.955f), white(0.13));
    return c;
}

} // namespace OstrelApp::Theme
