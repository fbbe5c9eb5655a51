#pragma once

namespace Ostrel {

// The size of a counter bucket: keys "yyyy-MM-dd HH", "yyyy-MM-dd" and "yyyy-MM".
enum class UsageGranularity { Hour, Day, Month };

} // namespace Ostrel
