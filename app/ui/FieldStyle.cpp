#include "app/ui/FieldStyle.h"

#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace OstrelApp {

namespace {

// Paints the field surface under the widget's own painting, each time, in the
// colours of the appearance of the moment.
class SurfacePainter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            QPainter painter(widget);
            KitPaint::roundedPanel(painter, QRectF(widget->rect()), FieldStyle::radius, Theme::field().resolve(),
                                   Theme::border().resolve());
        }
        return false;
    }
};

QFont fieldFont(bool monospaced)
{
    return monospaced ? KitFont::monospaced(FieldStyle::monospacedFontSize) : KitFont::font(FieldStyle::fontSize);
}

void clearBase(QWidget *widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(p);
}

} // namespace

void FieldStyle::apply(QLineEdit *field, bool monospaced)
{
    field->setFrame(false);
    field->setFont(fieldFont(monospaced));
    field->setTextMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    clearBase(field);
    field->installEventFilter(new SurfacePainter(field));
}

int FieldStyle::height(bool monospaced)
{
    QLineEdit probe;
    apply(&probe, monospaced);
    probe.ensurePolished();
    return probe.sizeHint().height();
}

void EditorStyle::apply(QAbstractScrollArea *editor, int minHeight, bool monospaced)
{
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(fieldFont(monospaced));
    editor->setMinimumHeight(minHeight);
    clearBase(editor);
    clearBase(editor->viewport());
    editor->viewport()->setAutoFillBackground(false);
    // The inset is the document's margin (the viewport's margins are not ours to set).
    if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
        plain->document()->setDocumentMargin(inset);
    else if (auto *rich = qobject_cast<QTextEdit *>(editor))
        rich->document()->setDocumentMargin(inset);
    editor->installEventFilter(new SurfacePainter(editor));
}

} // namespace OstrelApp
