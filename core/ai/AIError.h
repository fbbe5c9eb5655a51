#pragma once

// The failure of any language-model task, with the Traditional Chinese text that
// pages and the log show.

#include <QString>

namespace Ostrel {

class AIError
{
public:
    enum class Kind { Unavailable, Other, Timeout, ContextExceeded, Refused, Guardrail, UnsupportedLanguage };

    static AIError unavailable(QString reason) { return AIError(Kind::Unavailable, std::move(reason)); }
    static AIError other(QString message) { return AIError(Kind::Other, std::move(message)); }
    static AIError timeout() { return AIError(Kind::Timeout, {}); }
    static AIError contextExceeded() { return AIError(Kind::ContextExceeded, {}); }
    static AIError refused() { return AIError(Kind::Refused, {}); }
    static AIError guardrail() { return AIError(Kind::Guardrail, {}); }
    static AIError unsupportedLanguage() { return AIError(Kind::UnsupportedLanguage, {}); }

    Kind kind() const { return m_kind; }
    // The reason of Unavailable or the message of Other; empty for the rest.
    const QString &text() const { return m_text; }
    QString description() const;

    // Equal cases, and for the two with a text, equal texts.
    friend bool operator==(const AIError &a, const AIError &b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        return (a.m_kind != Kind::Unavailable && a.m_kind != Kind::Other) || a.m_text == b.m_text;
    }

private:
    AIError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

} // namespace Ostrel
