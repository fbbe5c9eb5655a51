#include "app/ui/ViewClock.h"

namespace OstrelApp::ViewClock {

namespace {

std::optional<QDateTime> &fixedMoment()
{
    static std::optional<QDateTime> moment;
    return moment;
}

} // namespace

QDateTime nowUtc()
{
    return fixedMoment() ? fixedMoment()->toUTC() : QDateTime::currentDateTimeUtc();
}

QDateTime now()
{
    return fixedMoment() ? fixedMoment()->toLocalTime() : QDateTime::currentDateTime();
}

void fix(const std::optional<QDateTime> &moment)
{
    fixedMoment() = moment;
}

bool isFixed()
{
    return fixedMoment().has_value();
}

} // namespace OstrelApp::ViewClock
