#pragma once

// The intake questions of the booking or the quote intake, in the order they are
// asked: a numbered row per question (name, kind, whether optional, the
// question, a choice's options) with move up, move down, edit and delete, and
// 新增項目. Every change is handed to the host at once as the whole new list,
// which the host writes into the working copy of the settings; the page's save
// bar saves or reverts it. Editing and adding go through BookingFieldEditor;
// nothing is added before its sheet is saved. The add button stops at ten
// questions; longer lists that came from elsewhere are shown and edited whole.

#include "core/booking/BookingField.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace OstrelApp {

class BookingFieldEditor;
class ElidedLabel;
class KitButton;
class TextLabel;

// One question's row.
class BookingFieldRow final : public QWidget
{
    Q_OBJECT

public:
    BookingFieldRow(int position, const Ostrel::BookingField &field, bool first, bool last, QWidget *parent = nullptr);

    const Ostrel::BookingField &field() const { return m_field; }
    TextLabel *nameLabel() const { return m_name; }
    ElidedLabel *questionLabel() const { return m_question; }
    // Shown for a choice with options only.
    ElidedLabel *optionsLabel() const { return m_options; }
    QWidget *optionalPill() const { return m_optional; }
    QWidget *kindPill() const { return m_kind; }
    KitButton *upButton() const { return m_up; }
    KitButton *downButton() const { return m_down; }
    KitButton *editButton() const { return m_edit; }
    KitButton *deleteButton() const { return m_delete; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ostrel::BookingField m_field;
    TextLabel *m_name;
    ElidedLabel *m_question;
    ElidedLabel *m_options = nullptr;
    QWidget *m_optional = nullptr;
    QWidget *m_kind;
    KitButton *m_up;
    KitButton *m_down;
    KitButton *m_edit;
    KitButton *m_delete;
};

class BookingFieldsEditor final : public QWidget
{
    Q_OBJECT

public:
    // The add button is enabled below this many questions.
    static constexpr int maxAdded = 10;

    explicit BookingFieldsEditor(bool forQuote, QWidget *parent = nullptr);

    // The working copy's list; rows are made again only when it differs.
    void setFields(const QList<Ostrel::BookingField> &fields);
    const QList<Ostrel::BookingField> &fields() const { return m_fields; }
    bool forQuote() const { return m_forQuote; }

    TextLabel *emptyLabel() const { return m_empty; }
    const QList<BookingFieldRow *> &rows() const { return m_rows; }
    KitButton *addButton() const { return m_add; }
    // The open sheet, while one is.
    BookingFieldEditor *openEditor() const;

    // The list with `saved` in place of the question of its id, or at the end.
    static QList<Ostrel::BookingField> saved(QList<Ostrel::BookingField> fields, const Ostrel::BookingField &field);

    void edit(const Ostrel::BookingField &field);

Q_SIGNALS:
    // Each change the user made, as the whole new list.
    void fieldsEdited(const QList<Ostrel::BookingField> &fields);

private:
    void rebuild();
    void change(QList<Ostrel::BookingField> fields);
    // Swaps the question of `id` with its neighbour `by` places away.
    void move(const QUuid &id, int by);

    bool m_forQuote;
    QList<Ostrel::BookingField> m_fields;
    bool m_built = false;
    TextLabel *m_empty;
    QVBoxLayout *m_rowsLayout;
    QList<BookingFieldRow *> m_rows;
    KitButton *m_add;
    QPointer<BookingFieldEditor> m_editor;
};

} // namespace OstrelApp
