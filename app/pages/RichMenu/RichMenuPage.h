#pragma once

// The rich-menu page of the current account, in its first form: new designs
// from the built-in templates and the account's stored designs, each opened in
// the designer. The designer belongs to the account the page showed when it
// was opened; a save reads the account's designs again and the list follows.

#include "app/ui/PageScaffold.h"
#include "core/richmenu/RichMenuDesign.h"

#include <QList>
#include <QPointer>

namespace OstrelApp {

class AppModel;
class Card;
class EmptyState;
class KitButton;
class RichMenuEditor;

class RichMenuPage : public PageScaffold
{
    Q_OBJECT

public:
    explicit RichMenuPage(AppModel &model, QWidget *parent = nullptr);

    // The designer on a design of the page's account (shown window-modal).
    RichMenuEditor *openEditor(const Ostrel::RichMenuDesign &design);
    RichMenuEditor *editor() const;

    void refresh();

private:
    void followAccount();

    AppModel &m_model;
    QString m_accountId;
    Card *m_stored;
    EmptyState *m_empty;
    QList<QWidget *> m_rows;
    QMetaObject::Connection m_runtimeConnection;
    QPointer<RichMenuEditor> m_editor;
};

} // namespace OstrelApp
