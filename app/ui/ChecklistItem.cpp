/*
 * Shows one step with a status icon, its text, an optional detail line and an optional link
 * button. The constructor builds the child widgets once and leaves icon and colours to refresh(),
 * which derives them from m_done and runs again on each setDone(). setDetail() changes the
 * detail's text and visibility without touching its colour, which depends on the state alone.
 */
#include "app/ui/ChecklistItem.h"

#include "app/ui/AppLinks.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace OstrelApp {

KitButton *ChecklistItem::makeLink(const std::optional<ChecklistLink> &link, QWidget *parent)
{
    if (!link)
        return nullptr;
    // StrictMode refuses a malformed address instead of repairing it. A relative one such as
    // "console/" still counts as valid, hence the separate test for a scheme below.
    const QUrl url(link->url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return nullptr;
    auto *button = new KitButton(link->label + QStringLiteral(" ↗"), KitButton::Style::Plain, parent);
    button->setObjectName(QStringLiteral("checklistLink"));
    button->setLabelFont(KitFont::font(11.5));
    button->setLabelColor(namedColor(NamedColor::Blue));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(link->url);
    // The lambda holds its own copy of the address, so the button does not depend on `link`
    // outliving this call.
    QObject::connect(button, &KitButton::clicked, button, [url] { AppLinks::open(url); });
    return button;
}

ChecklistItem::ChecklistItem(std::optional<bool> done, const QString &text, const std::optional<QString> &detail,
                             const std::optional<ChecklistLink> &link, QWidget *parent)
    : QWidget(parent)
    , m_done(done)
{
    setObjectName(QStringLiteral("checklistItem"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The symbol and colour are placeholders until refresh() sets them at the end of the
    // constructor.
    m_icon = new IconView(QString(), 15, {}, this);
    m_icon->setObjectName(QStringLiteral("checklistStatus"));
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    m_text = new TextLabel(text, 12.5);
    m_text->setObjectName(QStringLiteral("checklistText"));
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    // Created even without a detail, so that setDetail() can show one later. The parent is given
    // here because setVisible(true) on a label without a parent would open it as a window of its
    // own.
    m_detail = new TextLabel(detail.value_or(QString()), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    m_detail->setObjectName(QStringLiteral("checklistDetail"));
    m_detail->setWordWrap(true);
    m_detail->setVisible(detail.has_value());
    column->addWidget(m_detail);
    m_link = makeLink(link, this);
    if (m_link)
        column->addWidget(m_link, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    // Must come after the icon and the detail label exist, as it writes to both.
    refresh();
}

void ChecklistItem::setDone(std::optional<bool> done)
{
    m_done = done;
    refresh();
}

void ChecklistItem::setDetail(const std::optional<QString> &detail)
{
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

void ChecklistItem::refresh()
{
    // Tests whether a state is known at all, not its value; the value is read in the next branch.
    if (!m_done) {
        m_icon->setSymbol(QStringLiteral("circle.dotted"));
        m_icon->setColor(namedColor(NamedColor::SecondaryText));
    } else if (*m_done) {
        m_icon->setSymbol(QStringLiteral("checkmark.circle.fill"));
        m_icon->setColor(Theme::line());
    } else {
        m_icon->setSymbol(QStringLiteral("exclamationmark.circle.fill"));
        m_icon->setColor(namedColor(NamedColor::Orange));
    }
    // An empty optional does not equal false, so an unknown state keeps the secondary colour and
    // only a known "not done" turns orange.
    m_detail->setColor(m_done == false ? namedColor(NamedColor::Orange) : namedColor(NamedColor::SecondaryText));
}

} // namespace OstrelApp
