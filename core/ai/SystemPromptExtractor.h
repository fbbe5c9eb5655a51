#pragma once

// Separates pasted text into the assistant's instructions, found under a level-1
// Markdown heading such as "# 系統指令", and the shop's reference knowledge.

#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::SystemPromptExtractor {

// The titles that open the instruction section, compared trimmed and lower-cased.
QStringList headingNames();

struct Result
{
    std::optional<QString> systemPrompt; // trimmed and non-empty when present
    QString knowledge;                   // everything else, trimmed

    friend bool operator==(const Result &, const Result &) = default;
};

Result extract(const QString &text);

} // namespace Ostrel::SystemPromptExtractor
