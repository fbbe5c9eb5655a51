/*
 * Turns a state value into display text and gives out its address only while running.
 */
#include "core/tunnel/TunnelState.h"

namespace Ostrel {

QString TunnelState::label() const
{
    switch (m_kind) {
    case Kind::Stopped:
        return QStringLiteral("未啟動");
    case Kind::Starting:
        return QStringLiteral("啟動中");
    case Kind::Running:
        return QStringLiteral("運作中");
    case Kind::Restarting:
        return QStringLiteral("重新啟動中（") + m_text + QStringLiteral("）");
    case Kind::Failed:
        return QStringLiteral("失敗：") + m_text;
    }
    // No default above, so compilers can warn when a new kind has no label.
    return {};
}

std::optional<QUrl> TunnelState::publicURL() const
{
    if (m_kind != Kind::Running)
        return std::nullopt;
    return m_url;
}

} // namespace Ostrel
