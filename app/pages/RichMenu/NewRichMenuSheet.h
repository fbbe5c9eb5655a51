#pragma once

// The sheet in which a new rich menu starts from a ready-made template: one
// card per template with its thumbnail, name and summary; a click selects a
// card, "使用這個範本" (or Return) hands a newly made design to `created` and
// closes, "取消" (or Escape) closes without one. The sheet saves nothing.

#include "core/richmenu/RichMenuDesign.h"

#include <QAbstractButton>
#include <QDialog>
#include <QList>

#include <functional>

namespace OstrelApp {

class KitButton;
class RichMenuThumb;

// One template's card: a plain button whose whole rectangle takes clicks,
// tinted and outlined in the brand colour while selected.
class TemplateCard : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int cardWidth = 252;

    TemplateCard(const QString &name, const QString &summary, const Ostrel::RichMenuDesign &design,
                 QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    RichMenuThumb *thumb() const { return m_thumb; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected = false;
    RichMenuThumb *m_thumb;
};

class NewRichMenuSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 860;
    static constexpr int sheetHeight = 640;

    explicit NewRichMenuSheet(std::function<void(Ostrel::RichMenuDesign)> created, QWidget *parent = nullptr);

    const QString &selected() const { return m_selected; }
    // Any text: one that names no template makes the confirmation create nothing.
    void select(const QString &templateId);
    TemplateCard *card(const QString &templateId) const;
    KitButton *confirmButton() const { return m_confirm; }
    KitButton *cancelButton() const { return m_cancel; }

    void confirm();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void(Ostrel::RichMenuDesign)> m_created;
    QString m_selected;
    QList<std::pair<QString, TemplateCard *>> m_cards;
    KitButton *m_confirm;
    KitButton *m_cancel;
};

} // namespace OstrelApp
