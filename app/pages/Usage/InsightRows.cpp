#include "app/pages/Usage/InsightRows.h"

#include "app/model/AccountRuntime.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>

namespace OstrelApp::InsightRows {

void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *inner = item->layout())
            clear(inner);
        delete item;
    }
}

std::optional<Ostrel::LineFollowerStats> yesterday(const AccountRuntime &rt)
{
    const auto found = rt.followerHistory().constFind(1);
    if (found == rt.followerHistory().constEnd())
        return std::nullopt;
    return *found;
}

FailureRow failureRow(const QString &text)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new IconView(QStringLiteral("exclamationmark.triangle.fill"), 12, namedColor(NamedColor::Orange)), 0,
                   Qt::AlignVCenter);
    auto *label = new TextLabel(text, 12, QFont::Normal, namedColor(NamedColor::Orange));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    auto *retry = new KitButton(QCoreApplication::translate("InsightRows", "重試"), KitButton::Style::Bordered);
    retry->setControlSize(KitButton::Size::Small);
    row->addWidget(retry, 0, Qt::AlignVCenter);
    return {row, label, retry};
}

} // namespace OstrelApp::InsightRows
