/*
 * Lays out one capsule button per option and turns a click into a setKeepAwake() call with a
 * length in seconds. The click itself highlights nothing: the model reports the change, and
 * refresh() then works out each button's look from the model with isSelected(). Buttons and
 * options are paired by index, so both lists must keep the same length and order. resolve() and
 * isSelected() are static and work only from their arguments.
 */
#include "app/pages/Accounts/KeepAwakeDurationButtons.h"

#include "app/model/AppModel.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace OstrelApp {

namespace {

// A capsule with the option's label, tinted while selected.
class DurationButton final : public QAbstractButton
{
public:
    DurationButton(const QString &label, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(label);
        setObjectName(QStringLiteral("duration"));
        setCursor(Qt::PointingHandCursor);
        setSelected(false);
    }

    // The font weight changes with the state, so the layout is told to ask for the size again and
    // the capsule is repainted.
    void setSelected(bool selected)
    {
        m_selected = selected;
        setFont(KitFont::font(12, selected ? QFont::DemiBold : QFont::Normal));
        updateGeometry();
        update();
    }
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override
    {
        // Measured in the heavier font even while the button is unselected, so selecting it
        // doesn't change its width and push its neighbours. A label 40 pixels wide gives 40 + 20 +
        // 1 = 61.
        const QFontMetrics metrics(KitFont::font(12, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 20 + 1, metrics.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body(rect());
        // Half the height as the radius makes the ends semicircles: 13 for a button 26 high.
        const qreal r = body.height() / 2;
        const QColor fill = m_selected ? Theme::line().withOpacity(0.16).resolve() : Theme::field().resolve();
        const QColor outline = m_selected ? Theme::line().withOpacity(0.5).resolve() : Theme::border().resolve();
        KitPaint::roundedPanel(painter, body, r, fill, outline);
        painter.setPen(m_selected ? Theme::line().resolve() : namedColor(NamedColor::PrimaryText).resolve());
        painter.setFont(font());
        painter.drawText(body, Qt::AlignCenter, text());
    }

private:
    bool m_selected = false;
};

} // namespace

const QList<KeepAwakeDurationButtons::Option> &KeepAwakeDurationButtons::standardOptions()
{
    // Hides the class's own tr(), so these labels are looked up in the KeepAwakeCard translation
    // context. Moving them to another context would lose their translations.
    auto tr = [](const char *text) { return QCoreApplication::translate("KeepAwakeCard", text); };
    // Built on the first call and kept from then on, so a translator has to be installed before
    // that call to have an effect.
    static const QList<Option> options{
        {tr("無限期"), std::nullopt}, {tr("1 小時"), 3600.0}, {tr("4 小時"), 14400.0},
        {tr("8 小時"), 28800.0},      {tr("到明早 9 點"), -1.0},
    };
    return options;
}

std::optional<double> KeepAwakeDurationButtons::resolve(std::optional<double> seconds, const QDateTime &now)
{
    if (!seconds)
        return std::nullopt;
    if (*seconds >= 0)
        return seconds;
    const QDateTime local = now.toLocalTime();
    QDateTime nine(local.date(), QTime(9, 0), Qt::LocalTime);
    // Exactly 09:00 counts as past, otherwise the result would be zero seconds. With no clock
    // change in between, 08:30 gives 1800, 09:00 gives 86400 and 22:00 gives 39600.
    if (nine <= local)
        nine = QDateTime(local.date().addDays(1), QTime(9, 0), Qt::LocalTime);
    // If no valid 09:00 can be formed, the answer is none, which the caller passes on as no end.
    if (!nine.isValid())
        return std::nullopt;
    // msecsTo() measures elapsed time, so a daylight saving change before 09:00 is included in the
    // result.
    return double(local.msecsTo(nine)) / 1000.0;
}

// A timed option is ruled out before the end time is read, since an end time doesn't tell which
// button led to it: at 01:00, eight hours and the next 09:00 end together.
bool KeepAwakeDurationButtons::isSelected(const AppModel &model, std::optional<double> seconds)
{
    if (!model.keepAwakeActive() || seconds)
        return false;
    return !model.global().keepAwakeUntil.has_value();
}

KeepAwakeDurationButtons::KeepAwakeDurationButtons(AppModel &model, QList<Option> options, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("durationButtons"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const Option &option : std::as_const(m_options)) {
        auto *button = new DurationButton(option.label, this);
        m_buttons << button;
        row->addWidget(button, 0, Qt::AlignVCenter);
        const std::optional<double> seconds = option.seconds;
        // The option is resolved at the click, not when the button is built, so the seconds until
        // 09:00 are right however long the row has been open.
        connect(button, &QAbstractButton::clicked, this, [this, seconds] {
            m_model.setKeepAwake(true, resolve(seconds, QDateTime::currentDateTime()));
        });
    }
    row->addStretch();
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::KeepAwake | AppModel::Aspect::Global))
            refresh();
    });
    refresh();
}

QStringList KeepAwakeDurationButtons::selectedLabels() const
{
    QStringList out;
    for (QWidget *button : m_buttons) {
        // The constructor adds nothing but DurationButton objects, which makes the cast valid. The
        // class has no Q_OBJECT, so qobject_cast can't be used for it.
        auto *duration = static_cast<DurationButton *>(button);
        if (duration->isSelected())
            out << duration->text();
    }
    return out;
}

void KeepAwakeDurationButtons::refresh()
{
    for (int i = 0; i < m_buttons.size(); ++i)
        static_cast<DurationButton *>(m_buttons[i])->setSelected(isSelected(m_model, m_options[i].seconds));
}

} // namespace OstrelApp
