#pragma once

// The catalogue of the 22 built-in grid layouts, and the laying of a layout's
// cells into a tab's areas. Applying a layout keeps the content of the tab's
// existing areas by position, so switching layouts rearranges a menu instead of
// emptying it. The catalogue is built once and never changes; every member may
// be used from any thread.

#include "core/richmenu/RichMenuArea.h"
#include "core/richmenu/RichMenuLayout.h"

#include <QList>
#include <QString>

#include <optional>

namespace Ostrel::RichMenuLayouts {

// The 22 layouts in catalogue order.
const QList<RichMenuLayout> &all();
// The first layout with exactly this id; absent for a tab without a built-in layout.
std::optional<RichMenuLayout> layout(const QString &id);
// The layouts made for a size, in catalogue order ("L6" first for large, "S3" for compact).
QList<RichMenuLayout> layouts(RichMenuSize size);
// One area per cell, in cell order, each cell mapped into `region` (fractions of
// the whole image). Area i keeps everything but its rectangle and circle mark
// from `keeping[i]` when there is one; otherwise it is new, titled "按鈕 " and its
// position counted from 1, with fill theme and no action. Areas beyond the cells
// are dropped.
QList<RichMenuArea> areas(const RichMenuLayout &layout, const RMRect &region, const QList<RichMenuArea> &keeping);

} // namespace Ostrel::RichMenuLayouts
