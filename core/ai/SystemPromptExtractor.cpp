#include "core/ai/SystemPromptExtractor.h"

#include "core/util/Text.h"

namespace Ostrel::SystemPromptExtractor {

QStringList headingNames()
{
    return {QStringLiteral("系統指令"), QStringLiteral("系統提示"), QStringLiteral("system prompt"),
            QStringLiteral("systemprompt")};
}

Result extract(const QString &text)
{
    const QStringList names = headingNames();
    bool inSection = false;
    QStringList instructions;
    QStringList knowledge;

    // Split at line feeds only; a carriage return stays part of its line.
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = Text::trimmedSpaces(line);
        qsizetype level = 0;
        while (level < trimmed.size() && trimmed[level] == u'#')
            ++level;

        if (level == 0) {
            (inSection ? instructions : knowledge).append(line);
            continue;
        }
        const QString title = Text::trimmedSpaces(QStringView(trimmed).sliced(level)).toLower();
        if (level == 1 && names.contains(title)) {
            inSection = true; // the heading itself belongs to neither part
        } else if (inSection && level >= 2) {
            instructions.append(line);
        } else {
            inSection = false;
            knowledge.append(line);
        }
    }

    Result result;
    const QString prompt = Text::trimmedWhitespace(instructions.join(u'\n'));
    if (!prompt.isEmpty())
        result.systemPrompt = prompt;
    result.knowledge = Text::trimmedWhitespace(knowledge.join(u'\n'));
    return result;
}

} // namespace Ostrel::SystemPromptExtractor
