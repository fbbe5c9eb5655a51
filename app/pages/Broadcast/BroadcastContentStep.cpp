/*
 * Builds the message-content step of a broadcast: a text field, a picker for an optional deck, a
 * list of issues and a preview beside them. The BroadcastEditor holds the state: user input goes
 * into it through edit(), and refresh() copies its broadcast back into the widgets. The
 * constructor leaves the counter, deck choices, issue list and preview unfilled, so refresh() has
 * to run before the step shows them. Two helpers read displayed text back out of the widget tree.
 */
#include "app/pages/Broadcast/BroadcastSteps.h"

#include "app/model/AppModel.h"
#include "app/pages/Broadcast/BroadcastPreview.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/ui/Callout.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "core/util/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;
using BroadcastUi::text;

// Searches all descendants but not root itself. Visibility is judged relative to root, so the
// result does not depend on root being on screen, while anything hidden beneath it is left out.
QStringList textsIn(const QWidget *root)
{
    QStringList out;
    for (const QObject *child : root->findChildren<QObject *>()) {
        if (const auto *callout = qobject_cast<const Callout *>(child)) {
            if (callout->isVisibleTo(root))
                out << callout->text();
        } else if (const auto *label = qobject_cast<const QLabel *>(child)) {
            // A label directly inside a Callout is skipped because the Callout branch handles that
            // text; without the check it could be listed twice.
            if (label->isVisibleTo(root) && !label->text().isEmpty()
                && !qobject_cast<const Callout *>(label->parentWidget()))
                out << label->text();
        }
    }
    return out;
}

BroadcastContentStep::BroadcastContentStep(BroadcastEditor &editor, QWidget *parent) : BroadcastStep(editor, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(20);
    // The helper sets this pointer through its reference parameter and returns the widget to
    // place, so the layout can be used only after the call. The other sections follow the same
    // pattern.
    QVBoxLayout *column = nullptr;
    row->addWidget(BroadcastUi::column(column, 16), 1, Qt::AlignTop);

    QVBoxLayout *textSection = nullptr;
    column->addWidget(BroadcastUi::column(textSection, 6));
    QHBoxLayout *heading = nullptr;
    textSection->addWidget(BroadcastUi::row(heading, 6));
    heading->addWidget(text(tr("文字"), 12.5, QFont::DemiBold, namedColor(NamedColor::PrimaryText), false));
    heading->addStretch(1);
    m_insertName = new KitButton(tr("插入顧客名稱"), KitButton::Style::Bordered);
    m_insertName->setObjectName(QStringLiteral("insertName"));
    m_insertName->setControlSize(KitButton::Size::Small);
    m_insertName->setToolTip(tr("送出時會換成對方的 LINE 暱稱"));
    // m_text is created further down, which is fine because the lambda reads the member only when
    // clicked. Setting the new text fires textChanged, and that handler stores it in the
    // broadcast.
    connect(m_insertName, &KitButton::clicked, this, [this] {
        // Always at the end, whatever the insertion point.
        m_text->setPlainText(m_editor.broadcast().content.text + BroadcastContent::namePlaceholder);
        // setPlainText leaves the cursor at the start, so it is moved for typing to continue after
        // the placeholder.
        m_text->moveCursor(QTextCursor::End);
    });
    heading->addWidget(m_insertName);
    m_text = new QPlainTextEdit(m_editor.broadcast().content.text);
    m_text->setObjectName(QStringLiteral("broadcastText"));
    EditorStyle::apply(m_text, 170, false);
    m_text->setTabChangesFocus(true);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        const QString typed = m_text->toPlainText();
        // Text that already matches the broadcast is ignored, so when refresh() fills the field it
        // does not trigger another edit.
        if (typed != m_editor.broadcast().content.text)
            m_editor.edit([&](Broadcast &b) { b.content.text = typed; });
    });
    textSection->addWidget(m_text);
    m_counter = text(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_counter->setObjectName(QStringLiteral("textCounter"));
    textSection->addWidget(m_counter);

    QVBoxLayout *deckSection = nullptr;
    column->addWidget(BroadcastUi::column(deckSection, 6));
    deckSection->addWidget(text(tr("附一組回覆內容（選填）"), 12.5, QFont::DemiBold));
    m_deck = new ValuePicker;
    m_deck->setObjectName(QStringLiteral("deckPicker"));
    m_deck->setMaximumWidth(340);
    m_deck->setAccessibleName(tr("附一組回覆內容（選填）"));
    connect(m_deck, &ValuePicker::picked, this, [this](const QVariant &value) {
        // The "不附" choice carries an empty string, so picking it stores an empty deckId.
        const QString id = value.toString();
        m_editor.edit([&](Broadcast &b) { b.content.deckId = id; });
    });
    deckSection->addWidget(m_deck, 0, Qt::AlignLeft);
    deckSection->addWidget(text(tr("要發卡片或清單，先到「圖文選單 › 回覆內容庫」建立。"), 11.5, QFont::Normal,
                                namedColor(NamedColor::SecondaryText)));

    column->addWidget(new Callout(
        tr("文字和卡片會放在同一次發送裡。LINE 是「一位顧客一次發送算 1 則」，不管裡面有幾個對話框，合在一起發比分兩次省一半。"),
        QStringLiteral("lightbulb.fill"), namedColor(NamedColor::Blue)));
    QWidget *issues = BroadcastUi::column(m_issues, 8);
    issues->setObjectName(QStringLiteral("contentIssues"));
    column->addWidget(issues);
    column->addStretch(1);

    m_preview = new BroadcastPreview;
    m_preview->setFixedWidth(330);
    row->addWidget(m_preview, 0, Qt::AlignTop);
}

// Reads the callouts built by the last refresh(), not the editor's current issues. Layout items
// that are not Callouts are skipped.
QStringList BroadcastContentStep::issueTexts() const
{
    QStringList out;
    for (int i = 0; i < m_issues->count(); ++i) {
        if (auto *c = qobject_cast<Callout *>(m_issues->itemAt(i)->widget()))
            out << c->text();
    }
    return out;
}

void BroadcastContentStep::refresh()
{
    const Broadcast &b = m_editor.broadcast();
    // Replacing the text resets the cursor and undo history, so it is done only when the contents
    // differ; otherwise a refresh during typing would disturb both.
    if (m_text->toPlainText() != b.content.text)
        m_text->setPlainText(b.content.text);
    // Counts graphemes rather than UTF-16 units, so an emoji built from several code points counts
    // as one. The 5000 is only display text here; nothing in this step cuts off longer input.
    QString counter = QString::number(Text::graphemeCount(b.content.text)) + tr("／5000 字");
    if (b.content.usesName())
        counter += tr("・有用到顧客名稱，會一位一位送，比較慢");
    m_counter->setText(counter);

    m_deck->clear();
    m_deck->addChoice(tr("不附"), QString());
    // With no runtime, "不附" remains the only choice.
    if (AccountRuntime *rt = m_editor.runtime()) {
        for (const ContentDeck &d : rt->contentDecks())
            m_deck->addChoice(d.name + tr("・") + label(d.kind), d.id);
    }
    // Selection comes after the choices are rebuilt, since clear() has dropped the earlier ones.
    m_deck->select(b.content.deckId);

    // Old callouts are removed first, otherwise each refresh would append the issues again.
    BroadcastUi::clear(m_issues);
    for (const QString &issue : m_editor.issues()) {
        auto *c = new Callout(issue, QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Orange));
        c->setObjectName(QStringLiteral("contentIssue"));
        m_issues->addWidget(c);
    }
    m_preview->setContent(b.content, m_editor.deck());
}

} // namespace OstrelApp
