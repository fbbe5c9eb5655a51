#pragma once

// One channel credential as the owner types it: a masked field that never shows
// what is stored, and a pill that says whether the keyring holds one ("已儲存")
// or not ("未設定"); the placeholder says what typing does in either case.

#include <QWidget>

class QLineEdit;

namespace OstrelApp {

class StatusPill;

class CredentialField final : public QWidget
{
    Q_OBJECT

public:
    explicit CredentialField(QWidget *parent = nullptr);

    void setSaved(bool saved);
    bool isSaved() const { return m_saved; }

    QLineEdit *field() const { return m_field; }
    StatusPill *pill() const { return m_pill; }

private:
    QLineEdit *m_field;
    StatusPill *m_pill;
    bool m_saved = false;
};

} // namespace OstrelApp
