#pragma once

// The texts the rich-menu list writes of a design: its status pill, its
// summary line, its blocking findings and the line that names the first.

#include "app/ui/DynamicColor.h"
#include "core/richmenu/ContentDeck.h"
#include "core/richmenu/RichMenuDesign.h"
#include "core/richmenu/RichMenuIssue.h"

#include <QList>
#include <QString>

namespace OstrelApp::RichMenuText {

QString statusLabel(Ostrel::RichMenuStatus status);
DynamicColor statusColor(Ostrel::RichMenuStatus status);

// "大型・3 個分頁・12 個按鈕・選單列「…」".
QString summary(const Ostrel::RichMenuDesign &design);

// The validator's blocking findings in its order; a deck exists when `decks` holds its id.
QList<Ostrel::RichMenuIssue> blockingIssues(const Ostrel::RichMenuDesign &design,
                                            const QList<Ostrel::ContentDeck> &decks);

// "2 個問題要先修正才能發佈：" and the first finding; empty without findings.
QString issueLine(const QList<Ostrel::RichMenuIssue> &blocking);

} // namespace OstrelApp::RichMenuText
