#include "app/window/PendingSheet.h"

#include <QApplication>
#include <QDialog>

namespace OstrelApp {

QList<QDialog *> PendingSheet::withEdits(const QWidget *within)
{
    QList<QDialog *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (!dialog || !dialog->isVisible())
            continue;
        const auto *sheet = dynamic_cast<const PendingSheet *>(dialog);
        if (!sheet || !sheet->hasEdits())
            continue;
        if (within) {
            // A sheet is a window of its own: QWidget::isAncestorOf stops at it.
            const QWidget *parent = dialog->parentWidget();
            while (parent && parent != within)
                parent = parent->parentWidget();
            if (!parent)
                continue;
        }
        found << dialog;
    }
    return found;
}

} // namespace OstrelApp
