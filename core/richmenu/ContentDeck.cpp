#include "core/richmenu/ContentDeck.h"

#include <algorithm>

namespace Ostrel {

int ContentDeck::clampedPageSize() const
{
    return std::clamp(pageSize, minPageSize, maxPageSize);
}

int ContentDeck::pageCount() const
{
    const int size = clampedPageSize();
    const int count = int(items.size());
    return std::max(1, (count + size - 1) / size);
}

} // namespace Ostrel
