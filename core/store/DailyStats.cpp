/*
 * Finds the counter a kind's text stands for by scanning a table that pairs names with member
 * pointers.
 */
#include "core/store/DailyStats.h"

namespace Ostrel {

qint64 *DailyStats::field(const QString &kind)
{
    const std::pair<const char16_t *, qint64 DailyStats::*> fields[] = {
        {u"received", &DailyStats::received},     {u"replied", &DailyStats::replied},
        {u"faq", &DailyStats::faqHits},           {u"generated", &DailyStats::generated},
        {u"handoff", &DailyStats::handoffs},      {u"error", &DailyStats::errors},
        {u"urlChange", &DailyStats::urlChanges},  {u"viaReply", &DailyStats::viaReply},
        {u"pushAuto", &DailyStats::pushAuto},     {u"pushManual", &DailyStats::pushManual},
        {u"pushNotify", &DailyStats::pushNotify}, {u"pushBroadcast", &DailyStats::pushBroadcast},
    };
    for (const auto &[name, member] : fields) {
        // The match is exact and case-sensitive; "faq" gives the address of this object's own
        // faqHits, valid only while the object lives.
        if (kind == QStringView(name))
            return &(this->*member);
    }
    return nullptr;
}

} // namespace Ostrel
