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
void clearBase(QWidget *widget);

// A style sheet on any ancestor (a sheet's scroll area, say) hands its widgets
// the application's palette again when it polishes them, whose opaque `Base`
// would fill the field's whole rectangle over its rounded surface: the
// field's `Base` is made clear again whenever its palette changes.
bool keepBaseClear(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::PaletteChange)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (widget && widget->palette().color(QPalette::Base).alpha() != 0)
        clearBase(widget);
    return true;
}

// Under a style sheet (an ancestor's, even one that names other widgets) a
// line edit is drawn by the style sheet's own rule for it, which fills its
// whole rectangle with the palette's base colour as it was when the rule was
// made: the field then gets a rule of its own that draws nothing, and its
// surface stays the rounded one painted under it.
void keepRuleClear(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Polish && event->type() != QEvent::StyleChange)
        return;
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field && field->styleSheet().isEmpty() && field->style()->inherits("QStyleSheetStyle"))
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
}

// For an editor's viewport, which has a palette of its own.
class BaseKeeper final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        keepBaseClear(watched, event);
        return false;
    }
};

// Paints the field surface under the widget's own painting, each time, in the
// colours of the appearance of the moment.
class SurfacePainter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        keepBaseClear(watched, event);
        keepRuleClear(watched, event);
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
    editor->viewport()->installEventFilter(new BaseKeeper(editor->viewport()));
}

} // namespace OstrelApp
