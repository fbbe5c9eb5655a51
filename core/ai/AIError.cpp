/*
 * Turns a model failure, or a model's availability, into text for display. Kinds with a fixed
 * cause map to set phrases, while the others hand back the text they carry, with a prefix for
 * Unavailable.
 */
#include "core/ai/AIError.h"

#include "core/ai/ModelAvailability.h"

namespace Ostrel {

QString AIError::description() const
{
    switch (m_kind) {
    case Kind::Unavailable:
        return QStringLiteral("模型不可用：") + m_text;
    case Kind::Other:
        return m_text;
    case Kind::Timeout:
        return QStringLiteral("模型推論逾時");
    case Kind::ContextExceeded:
        return QStringLiteral("超出模型上下文長度");
    case Kind::Refused:
        return QStringLiteral("模型拒絕回答");
    case Kind::Guardrail:
        return QStringLiteral("觸發模型安全機制");
    case Kind::UnsupportedLanguage:
        return QStringLiteral("模型不支援此語言");
    }
    // Reached only by a value outside the enumerators.
    return m_text;
}

QString ModelAvailability::description() const
{
    return m_available ? QStringLiteral("可用") : m_reason;
}

} // namespace Ostrel
