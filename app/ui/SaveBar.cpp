/*
 * Builds the bar and connects its two buttons straight to the revert and save of the settings,
 * keeping no copy of their state. The page frame decides when and where the bar appears and hands
 * it the failure text through setFailure. That text can change the bar's height, so the frame asks
 * for the geometry again afterwards.
 */
#include "app/ui/SaveBar.h"

#include "app/ui/SettingsEditing.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace OstrelApp {

SaveBar::SaveBar(SettingsEditing &editing, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("saveBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 10, 10);
    row->setSpacing(12);
    row->addWidget(new IconView(QStringLiteral("pencil.circle.fill"), 16, namedColor(NamedColor::Orange), this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new TextLabel(tr("有尚未儲存的變更"), 13, QFont::Medium));
    m_failure = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::Red));
    m_failure->setObjectName(QStringLiteral("saveFailure"));
    // Wrapping makes the bar's height depend on its width, which is why the frame asks for
    // heightForWidth.
    m_failure->setWordWrap(true);
    // A hidden label takes no room in the layout, so the bar stays one line high until a save
    // fails.
    m_failure->setVisible(false);
    texts->addWidget(m_failure);
    row->addLayout(texts, 1);
    row->addSpacing(24);
    m_revert = new KitButton(tr("還原"), KitButton::Style::Bordered, this);
    m_revert->setObjectName(QStringLiteral("revertButton"));
    m_revert->setControlSize(KitButton::Size::Large);
    m_save = new KitButton(tr("儲存變更"), KitButton::Style::Prominent, this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setControlSize(KitButton::Size::Large);
    m_save->setTint(Theme::line());
    row->addWidget(m_revert);
    row->addWidget(m_save);
    auto *shortcut = new QShortcut(QKeySequence::Save, this);
    // The shortcut answers from anywhere in the window, so the settings can be saved while the
    // focus is still in a field.
    shortcut->setContext(Qt::WindowShortcut);
    // A hidden bar's shortcut does not fire; check anyway, the window may
    // deliver it while the bar leaves.
    connect(shortcut, &QShortcut::activated, m_save, [this] {
        if (isVisible())
            m_save->click();
    });
    // Both slots are virtual, so a click reaches the override of the object passed in.
    connect(m_revert, &KitButton::clicked, &editing, &SettingsEditing::revert);
    connect(m_save, &KitButton::clicked, &editing, &SettingsEditing::save);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 38));
    setGraphicsEffect(shadow);
    setMaximumWidth(maximumWidth);
}

void SaveBar::setFailure(const std::optional<QString> &failure)
{
    // The frame calls this on every change of the settings, so an unchanged failure returns before
    // any layout work. isHidden tells the label's own state; isVisible would also be false while
    // the whole bar is hidden. Both parts are compared because an empty failure text still differs
    // from no failure.
    if (failure.value_or(QString()) == m_failure->text() && failure.has_value() == !m_failure->isHidden())
        return;
    m_failure->setText(failure.value_or(QString()));
    m_failure->setVisible(failure.has_value());
    // The height for the bar's width is asked at once, before the layout's
    // posted request would be handled.
    layout()->invalidate();
    updateGeometry();
}

void SaveBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The translucent material: the card colour, mostly opaque.
    QColor material = Theme::card().resolve();
    // Set on the resolved colour, so the light and the dark appearance get the same opacity.
    material.setAlphaF(0.94f);
    KitPaint::roundedPanel(painter, QRectF(rect()), 14, material, Theme::border().resolve());
}

} // namespace OstrelApp
