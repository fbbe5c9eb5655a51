#pragma once

// The account database's migrations "v1" to "v19", in the order they run.

#include "core/store/Migrator.h"

#include <QList>

namespace Ostrel::Schema {

QList<Migration> migrations();

} // namespace Ostrel::Schema
