#include "app/pages/Rules/BookingFieldsEditor.h"

#include "app/pages/Rules/BookingFieldEditor.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::BookingField;

namespace {

// The question's place in the list, in a small circle.
class PositionBadge final : public QWidget
{
public:
    explicit PositionBadge(int position, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_text(QString::number(position))
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(Theme::field().resolve());
        // The circle sits on a row of the same fill: its outline shows it.
        painter.setPen(QPen(Theme::border().resolve(), 1));
        painter.drawEllipse(circle);
        painter.setFont(KitFont::font(11, QFont::Bold));
        painter.setPen(namedColor(NamedColor::SecondaryText).resolve());
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

KitButton *iconButton(const QString &symbol, const QString &name, const QString &accessible)
{
    auto *button = new KitButton(QString(), KitButton::Style::Borderless);
    button->setObjectName(name);
    button->setSymbol(symbol);
    button->setAccessibleName(accessible);
    button->setToolTip(accessible);
    button->setControlSize(KitButton::Size::Small);
    return button;
}

} // namespace

BookingFieldRow::BookingFieldRow(int position, const BookingField &field, bool first, bool last, QWidget *parent)
    : QWidget(parent)
    , m_field(field)
{
    setObjectName(QStringLiteral("bookingFieldRow"));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(10);
    line->addWidget(new PositionBadge(position), 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    m_name = new TextLabel(field.name, 13, QFont::DemiBold);
    m_name->setObjectName(QStringLiteral("fieldRowName"));
    head->addWidget(m_name);
    auto *kind = new StatusPill(BookingField::kindLabel(field.kind), namedColor(NamedColor::Mint), false);
    kind->setObjectName(QStringLiteral("fieldRowKind"));
    m_kind = kind;
    head->addWidget(kind);
    if (!field.required) {
        auto *optional = new StatusPill(tr("選填"), namedColor(NamedColor::Gray), false);
        optional->setObjectName(QStringLiteral("fieldRowOptional"));
        m_optional = optional;
        head->addWidget(optional);
    }
    head->addStretch(1);
    column->addLayout(head);
    m_question = new ElidedLabel(field.question, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_question->setObjectName(QStringLiteral("fieldRowQuestion"));
    m_question->setElideMode(Qt::ElideRight);
    column->addWidget(m_question);
    if (field.kind == BookingField::Kind::Choice && !field.options.isEmpty()) {
        m_options = new ElidedLabel(tr("選項：") + field.options.join(QStringLiteral("／")), 11, QFont::Normal,
                                    namedColor(NamedColor::TertiaryText));
        m_options->setObjectName(QStringLiteral("fieldRowOptions"));
        m_options->setElideMode(Qt::ElideRight);
        column->addWidget(m_options);
    }
    line->addLayout(column, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    const QString name = field.name.isEmpty() ? tr("項目 ") + QString::number(position) : field.name;
    m_up = iconButton(QStringLiteral("chevron.up"), QStringLiteral("fieldUp"), tr("上移「") + name + tr("」"));
    m_up->setEnabled(!first);
    m_down = iconButton(QStringLiteral("chevron.down"), QStringLiteral("fieldDown"), tr("下移「") + name + tr("」"));
    m_down->setEnabled(!last);
    m_edit = iconButton(QStringLiteral("pencil"), QStringLiteral("fieldEdit"), tr("編輯「") + name + tr("」"));
    m_delete = iconButton(QStringLiteral("trash"), QStringLiteral("fieldDelete"), tr("刪除「") + name + tr("」"));
    for (KitButton *button : {m_up, m_down, m_edit, m_delete})
        buttons->addWidget(button);
    line->addLayout(buttons);
}

void BookingFieldRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, Theme::field().resolve());
}

BookingFieldsEditor::BookingFieldsEditor(bool forQuote, QWidget *parent)
    : QWidget(parent)
    , m_forQuote(forQuote)
{
    setObjectName(QStringLiteral("bookingFieldsEditor"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_empty = new TextLabel(forQuote ? tr("還沒有要問的項目，至少加一個。") : tr("目前只會問日期與時間。"), 11.5,
                            QFont::Normal, namedColor(NamedColor::TertiaryText));
    m_empty->setObjectName(QStringLiteral("fieldsEmpty"));
    column->addWidget(m_empty);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    column->addLayout(m_rowsLayout);
    m_add = new KitButton(tr("新增項目"), KitButton::Style::Bordered);
    m_add->setObjectName(QStringLiteral("addField"));
    m_add->setSymbol(QStringLiteral("plus"));
    m_add->setControlSize(KitButton::Size::Small);
    column->addWidget(m_add, 0, Qt::AlignLeft);
    connect(m_add, &KitButton::clicked, this, [this] {
        if (m_fields.size() < maxAdded)
            edit(BookingFieldEditor::newField());
    });
    rebuild();
}

BookingFieldEditor *BookingFieldsEditor::openEditor() const
{
    return m_editor;
}

void BookingFieldsEditor::setFields(const QList<BookingField> &fields)
{
    if (m_built && fields == m_fields)
        return;
    m_fields = fields;
    rebuild();
}

QList<BookingField> BookingFieldsEditor::saved(QList<BookingField> fields, const BookingField &field)
{
    for (BookingField &f : fields) {
        if (f.id == field.id) {
            f = field;
            return fields;
        }
    }
    fields.append(field);
    return fields;
}

void BookingFieldsEditor::edit(const BookingField &field)
{
    if (m_editor)
        return;
    QPointer<BookingFieldsEditor> self(this);
    auto *sheet = new BookingFieldEditor(field, m_forQuote, [self](const BookingField &f) {
        if (self)
            self->change(saved(self->m_fields, f));
    }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = sheet;
    sheet->open();
}

void BookingFieldsEditor::change(QList<BookingField> fields)
{
    m_fields = std::move(fields);
    rebuild();
    Q_EMIT fieldsEdited(m_fields);
}

void BookingFieldsEditor::move(const QUuid &id, int by)
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).id != id)
            continue;
        const qsizetype other = i + by;
        if (other < 0 || other >= m_fields.size())
            return;
        QList<BookingField> next = m_fields;
        next.swapItemsAt(i, other);
        change(next);
        return;
    }
}

void BookingFieldsEditor::rebuild()
{
    m_built = true;
    for (BookingFieldRow *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    for (int i = 0; i < m_fields.size(); ++i) {
        const BookingField field = m_fields.at(i);
        auto *row = new BookingFieldRow(i + 1, field, i == 0, i == m_fields.size() - 1, this);
        m_rowsLayout->addWidget(row);
        m_rows << row;
        const QUuid id = field.id;
        // Queued: the row that was pressed goes with the list it belonged to.
        connect(row->upButton(), &KitButton::clicked, this, [this, id] { move(id, -1); }, Qt::QueuedConnection);
        connect(row->downButton(), &KitButton::clicked, this, [this, id] { move(id, 1); }, Qt::QueuedConnection);
        connect(row->editButton(), &KitButton::clicked, this, [this, field] { edit(field); });
        connect(row->deleteButton(), &KitButton::clicked, this, [this, id] {
            QList<BookingField> next = m_fields;
            next.removeIf([&](const BookingField &f) { return f.id == id; });
            change(next);
        }, Qt::QueuedConnection);
    }
    m_empty->setVisible(m_fields.isEmpty());
    m_add->setEnabled(m_fields.size() < maxAdded);
}

} // namespace OstrelApp
