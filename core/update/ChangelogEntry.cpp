/*
 * Joins an item's category marker and text, so an `Other` item's id is its text alone.
 */
#include "core/update/ChangelogEntry.h"

namespace Ostrel {

QString ChangelogEntry::Item::id() const
{
    return enumToString(category) + text;
}

} // namespace Ostrel
