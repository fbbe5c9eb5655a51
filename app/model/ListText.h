#pragma once

// Texts the list models give screen readers (Qt::AccessibleTextRole).

#include <QDateTime>
#include <QString>

namespace OstrelApp::ListText {

// Today: the time of day; yesterday: "昨天"; otherwise "M月d日".
QString spokenTime(const QDateTime &instant, const QDateTime &now);

} // namespace OstrelApp::ListText
