/*
 * Lists the catalogue entries of the bookings, quotes and rules pages. Each entry pairs a
 * file-name suffix and a size with a factory, so a widget is built only when its factory is called
 * with a model. The rules cards share one frame template and the quotes images one helper, which
 * leaves the card type or the tab as the difference. The two field editors ignore the model: they
 * show a built-in field and get a callback that does nothing, so an edit goes nowhere.
 */
#include "app/snapshot/BookingSnapshots.h"

#include "app/model/PageCatalogue.h"
#include "app/pages/Bookings/BookingsPage.h"
#include "app/pages/Quotes/QuotesPage.h"
#include "app/pages/Rules/BookingFieldEditor.h"
#include "app/pages/Rules/BookingSettingsCard.h"
#include "app/pages/Rules/QuoteSettingsCard.h"
#include "app/ui/PageScaffold.h"

namespace OstrelApp::SnapshotRenderer {

using Ostrel::BookingSettings;
using Ostrel::QuoteSettings;

namespace {

// The rules page's frame around one of its cards.
template<class CardType>
std::unique_ptr<QWidget> rulesFrame(AppModel &model)
{
    auto frame = std::make_unique<PageScaffold>(model.settingsEditing(), PageCatalogue::headerInfo(Page::Rules), true);
    // The card is handed over as a bare pointer and nothing here deletes it, so addContent has to
    // take it over.
    frame->addContent(new CardType(model));
    return frame;
}

std::unique_ptr<QWidget> quotesOn(AppModel &model, QuotesPage::Status tab)
{
    auto page = std::make_unique<QuotesPage>(model);
    page->setTab(tab);
    return page;
}

} // namespace

QList<SnapshotImage> bookingImages()
{
    return {
        {QStringLiteral("-bookings-calendar.png"), QSize(1000, 1000),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<BookingsPage>(model, nullptr, BookingsPage::Tab::Confirmed, true);
         }},
        {QStringLiteral("-rules-booking.png"), QSize(900, 1750),
         [](AppModel &model, const QString &) { return rulesFrame<BookingSettingsCard>(model); }},
        {QStringLiteral("-booking-field-editor.png"), QSize(BookingFieldEditor::width, BookingFieldEditor::choiceHeight),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<BookingFieldEditor>(BookingSettings::personalServiceFields().first(), false,
                                                         [](const Ostrel::BookingField &) {});
         }},
        {QStringLiteral("-rules-quote.png"), QSize(900, 1500),
         [](AppModel &model, const QString &) { return rulesFrame<QuoteSettingsCard>(model); }},
        {QStringLiteral("-quote-field-editor.png"), QSize(BookingFieldEditor::width, BookingFieldEditor::height),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             // at(4) is the fifth event field, so the list needs at least five; QList checks the
             // index only by assertion.
             return std::make_unique<BookingFieldEditor>(QuoteSettings::eventFields().at(4), true,
                                                         [](const Ostrel::BookingField &) {});
         }},
        {QStringLiteral("-quotes-incomplete.png"), QSize(1000, 620),
         [](AppModel &model, const QString &) { return quotesOn(model, QuotesPage::Status::Incomplete); }},
        {QStringLiteral("-quotes-quoted.png"), QSize(1000, 520),
         [](AppModel &model, const QString &) { return quotesOn(model, QuotesPage::Status::Quoted); }},
    };
}

} // namespace OstrelApp::SnapshotRenderer
