#include "core/ai/LanguageModel.h"

namespace Ostrel {

bool LanguageModel::supportsLocale(const QLocale &locale) const
{
    for (const auto &tag : supportedLanguages()) {
        const QLocale supported(tag);
        if (supported.language() != locale.language() || supported.language() == QLocale::C)
            continue;
        // A tag without a script or region covers them all; QLocale fills in the
        // likely ones, so compare against what the tag itself names.
        const QStringList parts = tag.split(u'-');
        bool matches = true;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString &part = parts[i];
            if (part.size() == 4 && QLocale::codeToScript(part) != QLocale::AnyScript)
                matches = matches && QLocale::codeToScript(part) == locale.script();
            else if (QLocale::codeToTerritory(part) != QLocale::AnyTerritory)
                matches = matches && QLocale::codeToTerritory(part) == locale.territory();
        }
        if (matches)
            return true;
    }
    return false;
}

} // namespace Ostrel
