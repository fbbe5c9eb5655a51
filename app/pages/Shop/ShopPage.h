#pragma once

// The shop's basic facts (name, business hours, address, phone, website and a
// short free note), which the language model is given with every answer, and a
// live preview of exactly the text it is given. Every field edits the current
// account's working copy; the save bar saves or reverts it.

#include "app/ui/PageScaffold.h"

class QLineEdit;

namespace OstrelApp {

class AppModel;

class Card;
class GrowingTextEdit;
class TextLabel;

class ShopPage final : public PageScaffold
{
    Q_OBJECT

public:
    explicit ShopPage(AppModel &model, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *hoursField() const { return m_hours; }
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *websiteField() const { return m_website; }
    GrowingTextEdit *extraEditor() const { return m_extra; }
    TextLabel *preview() const { return m_preview; }

private:
    void refresh();

    AppModel &m_model;
    QLineEdit *m_name;
    QLineEdit *m_hours;
    QLineEdit *m_address;
    QLineEdit *m_phone;
    QLineEdit *m_website;
    GrowingTextEdit *m_extra;
    TextLabel *m_preview;
};

} // namespace OstrelApp
