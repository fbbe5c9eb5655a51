#pragma once

// The one source of pseudo-random demonstration data: a 64-bit linear
// congruential generator that starts at 42, so the same moment gives the same
// usage history on every run.

#include <QtGlobal>

namespace OstrelApp {

class DemoRandom final
{
public:
    static constexpr quint64 seed = 42;

    // The next draw, below 2^31.
    quint32 next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(m_state >> 33);
    }

private:
    quint64 m_state = seed;
};

} // namespace OstrelApp
