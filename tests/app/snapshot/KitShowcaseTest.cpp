// The kit's sheets as the screenshot run draws them: every card gets the height
// its rows need at the sheet's width, and the form is rows one under the other
// with the kit's own insets.
#include "app/snapshot/KitShowcase.h"
#include "app/ui/Card.h"
#include "app/ui/FormRow.h"
#include "app/ui/TextLabel.h"

#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

void layOut(QWidget &sheet, QSize size)
{
    sheet.ensurePolished();
    sheet.layout()->activate();
    sheet.resize(size);
    sheet.layout()->activate();
    // Drawing delivers the resizes that lay out the cards' own rows.
    sheet.grab();
    // Growing editors fit themselves to the new width through posted layout requests.
    QCoreApplication::processEvents();
    sheet.layout()->activate();
    sheet.grab();
}

} // namespace

TEST(KitShowcaseTest, CardsAreAsTallAsTheirRowsNeed)
{
    for (auto which : {KitShowcase::Sheet::Surfaces, KitShowcase::Sheet::Controls}) {
        KitShowcase sheet(which);
        for (int width : {900, 560}) {
            SCOPED_TRACE(width);
            layOut(sheet, QSize(width, 2400));
            const QList<Card *> cards = sheet.findChildren<Card *>();
            ASSERT_FALSE(cards.isEmpty());
            for (Card *card : cards) {
                SCOPED_TRACE(card->hasHeader() ? card->titleLabel()->text().toStdString() : std::string());
                EXPECT_GE(card->height(), card->heightForWidth(card->width()));
            }
        }
    }
}

TEST(KitShowcaseTest, FormRowsAreOnlyTheirInsetsAndTheDividerApart)
{
    KitShowcase sheet(KitShowcase::Sheet::Controls);
    layOut(sheet, QSize(900, 1100));
    const QList<FormRow *> rows = sheet.findChildren<FormRow *>();
    ASSERT_GE(rows.size(), 2);
    auto *card = qobject_cast<Card *>(rows.first()->parentWidget());
    ASSERT_NE(card, nullptr);
    for (FormRow *row : rows) {
        EXPECT_EQ(row->parentWidget(), card);
        EXPECT_EQ(row->labelColumn()->mapTo(card, QPoint()).x(), 18);
        EXPECT_EQ(row->x(), 0);
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // One divider between neighbours, nothing else.
        EXPECT_EQ(rows[i]->y() - (rows[i - 1]->geometry().bottom() + 1), 1);
    }
    // A row whose field is taller than its label: 14 px above and below the field.
    auto *field = rows[1]->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->y(), 14);
    EXPECT_EQ(rows[1]->height(), field->height() + 2 * 14);
}
