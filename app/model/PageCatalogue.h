#pragma once

// What the main window knows of each page: the short name in the sidebar and the
// page header, the line under it, the symbol of its icon badge and the badge's
// colour. Pages are named outside the program by their string value (Page.h).

#include "app/model/Page.h"
#include "app/ui/DynamicColor.h"
#include "app/ui/PageHeader.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace OstrelApp::PageCatalogue {

// The fifteen pages in their declared order: overview first, updates last.
const std::array<Page, 15> &allPages();

// The page's external name ("richMenu"); also its identity in lists.
QString name(Page page);
// Only an exact, case-sensitive page name gives a page.
std::optional<Page> fromName(QStringView name);

QString title(Page page);
QString subtitle(Page page);
// The named symbol drawn in the page's icon badge.
QString icon(Page page);
DynamicColor tint(Page page);

// The page header's icon, tint, title and subtitle.
PageHeader::Info headerInfo(Page page);

} // namespace OstrelApp::PageCatalogue
