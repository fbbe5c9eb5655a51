#pragma once

// The label under which the interface shows a reply source code (the short
// text stored with each reply that says where it came from).

#include <QString>

namespace OstrelApp {

QString sourceLabel(const QString &source);

} // namespace OstrelApp
