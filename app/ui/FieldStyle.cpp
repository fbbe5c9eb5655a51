#include "app/ui/FieldStyle.h"

#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QStyle>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cmath>

namespace OstrelApp {

namespace {

void fitMask(QLineEdit *field);

// Paints the field surface under the widget's own painting, each time, in the
// colours of the appearance of the moment.
class SurfacePainter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
            if (auto *field = qobject_cast<QLineEdit *>(watched))
                fitMask(field);
        }
        // A masked secret shown or left shows its first dots: a long one would
        // otherwise show its end, the first visible dot cut by the inset. Other
        // fields keep their cursor (typing goes on where it stopped), and typing
        // is never moved.
        if (event->type() == QEvent::Show || event->type() == QEvent::FocusOut) {
            auto *field = qobject_cast<QLineEdit *>(watched);
            if (field && !field->hasFocus()
                && (field->echoMode() == QLineEdit::Password || field->echoMode() == QLineEdit::PasswordEchoOnEdit))
                field->setCursorPosition(0);
        }
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            QPainter painter(widget);
            KitPaint::roundedPanel(painter, QRectF(widget->rect()), FieldStyle::radius, Theme::field().resolve(),
                                   Theme::border().resolve());
        }
        return false;
    }
};

// A masked text longer than its field ends at a whole dot: the right inset takes
// up what is left of the room after the last dot that fits.
void fitMask(QLineEdit *field)
{
    int right = FieldStyle::horizontalInset;
    if (field->echoMode() == QLineEdit::Password || field->echoMode() == QLineEdit::PasswordEchoOnEdit) {
        const QChar mask(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field));
        const qreal dot = QFontMetricsF(field->font()).horizontalAdvance(mask);
        // QLineEdit draws from 2 px inside its left text margin and clips at
        // its right one.
        const qreal room = field->width() - 2 * FieldStyle::horizontalInset - 2;
        if (dot > 0 && room > dot && dot * qreal(field->text().size()) > room)
            right += int(std::floor(std::fmod(room, dot)));
    }
    const QMargins margins = field->textMargins();
    if (margins.right() != right)
        field->setTextMargins(margins.left(), margins.top(), right, margins.bottom());
}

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
    QObject::connect(field, &QLineEdit::textChanged, field, [field] { fitMask(field); });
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
