#pragma once

// One step of a checklist of settings made in LINE's own consoles, whose state
// the program finds out by itself and the caller passes in: a status symbol
// (dotted circle while unknown, green check when done, orange mark when not),
// the step's text, an optional smaller detail line (orange when not done) and an
// optional link " ↗" to the console page. A link whose address does not parse
// is left out.

#include <QString>
#include <QWidget>

#include <optional>

namespace OstrelApp {

class IconView;
class KitButton;
class TextLabel;

namespace LineConsoles {
// Where the owner makes the steps: the Messaging API channel's settings, and the
// Official Account's response settings.
inline const QString developersConsole = QStringLiteral("https://developers.line.biz/console/");
inline const QString officialAccountManager = QStringLiteral("https://manager.line.biz/");
} // namespace LineConsoles

struct ChecklistLink
{
    QString label;
    QString url;
};

class ChecklistItem : public QWidget
{
    Q_OBJECT

public:
    ChecklistItem(std::optional<bool> done, const QString &text, const std::optional<QString> &detail,
                  const std::optional<ChecklistLink> &link, QWidget *parent = nullptr);

    const std::optional<bool> &done() const { return m_done; }
    void setDone(std::optional<bool> done);
    void setDetail(const std::optional<QString> &detail);

    IconView *statusIcon() const { return m_icon; }
    TextLabel *textLabel() const { return m_text; }
    TextLabel *detailLabel() const { return m_detail; }
    // None when the row has no link or its address does not parse.
    KitButton *linkButton() const { return m_link; }

    // The link button of a checklist row ("label ↗", opening the address through
    // AppLinks::open), or none when the address does not parse. Shared with the
    // rows the user ticks.
    static KitButton *makeLink(const std::optional<ChecklistLink> &link, QWidget *parent);

private:
    void refresh();

    std::optional<bool> m_done;
    IconView *m_icon;
    TextLabel *m_text;
    TextLabel *m_detail;
    KitButton *m_link;
};

} // namespace OstrelApp
