// The quotes page on a real model and account database: a request marked,
// answered and moved through the tabs, the search, the note, the deletion, the
// chat's change made while the page showed an older copy, the account the page
// was opened for, and the export read back by a CSV reader (formula cells
// neutralised, a failed write shown).
#include "app/pages/Quotes/QuoteListModel.h"
#include "app/pages/Quotes/QuotesPage.h"

#include "app/pages/Bookings/BookingRow.h"
#include "app/pages/Bookings/StatusTabButton.h"
#include "app/ui/Callout.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"

#include "../../jobs/JobsFixture.h"
#include "../../model/Settled.h"
#include "QueueHold.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::QuoteRow;
using OstrelApp::QuotesPage;
using Status = QuoteRequest::Status;
using TestSupport::waitUntil;

namespace {

// The export test expects the name cell to end in "abcdef", so changing the last six characters
// here breaks that check.
const QString customer = QStringLiteral("U55555555555555555555555555abcdef");

// A reader of RFC 4180 files: quoted cells, doubled quotes, line breaks inside quotes.
QList<QStringList> readCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    // The reader's whole state apart from the text gathered so far: while it is true, commas and
    // line breaks are ordinary characters of the cell.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A doubled quote has to be tried before the lone one, which would end the cell: the
            // text "a""b" in quotes reads as a"b. The length check keeps a quote at the very end
            // of the text from looking past it.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << cell;
            cell.clear();
        } else if (c == u'\n') {
            // Only a line feed ends a row. A carriage return would stay in the last cell, so the
            // comparison of header rows also holds the export to bare line feeds.
            row << cell;
            cell.clear();
            rows << row;
            row.clear();
        } else {
            cell += c;
        }
    }
    // The last row has no line break to end it, so it is added here. A text that does end in a
    // line break yields one more row with a single empty cell, and an empty text yields just that
    // row.
    row << cell;
    rows << row;
    return rows;
}

// Drives the page against a real account store. Changes go into the database first, the runtime
// then publishes a new list, and the page follows that list, so a test waits for each of these
// stages before it looks at the next.
class QuotesPageTest : public TestSupport::JobsFixture
{
protected:
    void TearDown() override
    {
        // The save panel is static and would outlive the test that set it. The tests' panels
        // capture local variables by reference, so one left in place could write to variables that
        // no longer exist.
        QuotesPage::setSavePanel({});
        JobsFixture::TearDown();
    }

    // Stores a request and returns the saved copy, which carries the id the tests look rows up by.
    // On return the runtime has its new list, but an open page may still be behind, so callers
    // settle the page as well. Requests added later count as newer, which the export's row order
    // depends on.
    static QuoteRequest add(AccountRuntime &rt, Status status, const QList<Booking::Entry> &entries,
                            const QString &origin = QString(), const QString &user = customer)
    {
        QuoteRequest q{.userId = user, .entries = entries, .status = status, .origin = origin};
        q.createdAt = QDateTime::currentDateTimeUtc();
        q.updatedAt = q.createdAt;
        auto saved = rt.store()->saveQuote(q, true);
        EXPECT_TRUE(saved.hasValue());
        // Writing to the store does not change the runtime's list by itself. A test that wants the
        // page to keep an older copy saves directly and leaves this call out.
        rt.reloadQuotes();
        EXPECT_TRUE(TestSupport::settled(rt));
        return saved.value();
    }

    // The page is really shown, not just built: the origin label needs a width before its text can
    // be cut to fit, and isVisible() on a child is true only when its parents are shown too.
    static std::unique_ptr<QuotesPage> open(AppModel &m)
    {
        auto page = std::make_unique<QuotesPage>(m);
        page->resize(1000, 900);
        page->show();
        return page;
    }

    // True once the page's list equals the runtime's. The comparison also holds while both still
    // have the old list, so after a click the tests first wait for something the change itself
    // produces, such as a tab count, and settle afterwards.
    static bool settled(QuotesPage &page, AccountRuntime &rt)
    {
        // The runtime reads its list off the GUI thread: its newest reading first.
        return TestSupport::settled(rt) && waitUntil([&] { return page.listModel()->quotes() == rt.quotes(); });
    }
};

TEST_F(QuotesPageTest, ARequestIsQuotedWonAnnotatedAndDeleted)
{
    // Quotes are switched off in the settings, which is the case in which the page shows its
    // intake hint.
    AppModel &m = startWith({a}, 1, [](AppSettings &s) { s.quote.enabled = false; });
    AccountRuntime &rt = *m.runtime(a.id);
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_FALSE(page->intakeHint()->isHidden());
    EXPECT_FALSE(page->exportButton()->isEnabled());
    // The title speaks of requests waiting for a quote, so the page starts on the Pending tab. The
    // steps below rely on that until setTab() is called.
    EXPECT_EQ(page->emptyState()->titleLabel()->text(), QStringLiteral("沒有待報價的詢價單"));

    const QuoteRequest wedding = add(rt, Status::Pending, {{QStringLiteral("活動"), QStringLiteral("婚禮")}},
                                     QStringLiteral("想問婚禮場地"));
    const QuoteRequest party = add(rt, Status::Pending, {{QStringLiteral("活動"), QStringLiteral("尾牙")}});
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_TRUE(page->exportButton()->isEnabled());
    EXPECT_EQ(page->tabButton(Status::Pending)->countText(), QStringLiteral("2"));
    EXPECT_TRUE(page->tabButton(Status::Pending)->showsBadge());
    EXPECT_EQ(page->rows().size(), 2);

    // The search: trimmed, within the tab, "#id" exact; the counts stay.
    page->searchField()->setText(QStringLiteral("  婚禮  "));
    // The word occurs in both the entry and the first words of the wedding request, so this shows
    // that the search finds it, not which of the two fields matched.
    ASSERT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->rows().first()->quote().id, wedding.id);
    page->searchField()->setText(u'#' + QString::number(*party.id));
    ASSERT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->rows().first()->quote().id, party.id);
    page->searchField()->setText(QStringLiteral("沒這個"));
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_EQ(page->emptyState()->titleLabel()->text(), QStringLiteral("找不到符合「沒這個」的詢價單"));
    EXPECT_TRUE(page->emptyState()->messageLabel()->isHidden());
    // The count is that of the whole tab, so it stays at 2 although the search leaves no row.
    EXPECT_EQ(page->tabButton(Status::Pending)->countText(), QStringLiteral("2"));
    // The search has to be emptied before the next step: while its text matches nothing, the tab
    // has no rows to act on.
    page->searchField()->clear();

    // Marked as quoted: to the other tab; there "成交".
    QuoteRow *row = page->row(*wedding.id);
    ASSERT_NE(row, nullptr);
    // The menu leaves out the status the request already has and does not offer a return to the
    // incomplete one.
    EXPECT_EQ(row->menuItems(), (QStringList{QStringLiteral("改為「已報價」"), QStringLiteral("改為「已成交」"),
                                             QStringLiteral("改為「未成交」"), QStringLiteral("刪除這張詢價單")}));
    QTest::mouseClick(row->quotedButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return rt.store()->quote(*wedding.id)->status == Status::Quoted; }));
    // The list follows once the change's reading is published.
    ASSERT_TRUE(waitUntil([&] { return page->tabButton(Status::Quoted)->countText() == QStringLiteral("1"); }));
    ASSERT_TRUE(settled(*page, rt));
    // The page is still on the Pending tab, which the request has left. The earlier row pointer is
    // therefore not used again but fetched anew on the other tab.
    EXPECT_EQ(page->row(*wedding.id), nullptr);
    EXPECT_EQ(page->tabButton(Status::Quoted)->countText(), QStringLiteral("1"));
    // The badge does not simply follow a count above zero: the Pending tab showed one with 2
    // requests, while the Quoted tab has 1 and shows none.
    EXPECT_FALSE(page->tabButton(Status::Quoted)->showsBadge());
    page->setTab(Status::Quoted);
    row = page->row(*wedding.id);
    ASSERT_NE(row, nullptr);

    // The note: trimmed, kept in place.
    const QDateTime before = rt.store()->quote(*wedding.id)->updatedAt;
    row->openNoteEditor();
    // Spaces and the line break around the text are dropped, the ones inside stay: the stored note
    // is exactly "報 3 萬".
    row->noteEditor()->editor()->setPlainText(QStringLiteral("  報 3 萬 \n"));
    QTest::mouseClick(row->noteEditor()->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return rt.store()->quote(*wedding.id)->staffNote == QStringLiteral("報 3 萬"); }));
    EXPECT_EQ(rt.store()->quote(*wedding.id)->updatedAt, before);
    // The stored note reaches the row only with the next published list, so the box is awaited
    // before the row's identity is compared.
    ASSERT_TRUE(waitUntil([&] { return !row->noteBox()->isHidden(); }));
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_EQ(page->row(*wedding.id), row); // the same row, drawn again in place
    EXPECT_FALSE(row->noteBox()->isHidden());

    QTest::mouseClick(row->wonButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return rt.store()->quote(*wedding.id)->status == Status::Won; }));

    // Deleting asks first.
    page->setTab(Status::Pending);
    ASSERT_TRUE(settled(*page, rt));
    // The answer has to be in place before the signal is emitted. The title is read right after
    // the emit with no wait, so the question is asked and answered inside that call.
    OstrelApp::ConfirmDialog::setNextAnswer(OstrelApp::ConfirmDialog::Answer::Confirm);
    Q_EMIT page->row(*party.id)->deleteClicked();
    ASSERT_EQ(OstrelApp::ConfirmDialog::lastRequest()->title, QStringLiteral("刪除詢價單 #") + QString::number(*party.id) + QStringLiteral("？"));
    EXPECT_TRUE(waitUntil([&] { return !rt.store()->quote(*party.id).has_value(); }));
    // An empty tab shows no count at all rather than "0".
    EXPECT_TRUE(waitUntil([&] { return page->tabButton(Status::Pending)->countText().isEmpty(); }));
}

// The customer's first words take at most two lines: a longer text ends the
// second with an ellipsis instead of a third line cut through, and the whole
// of it is the tooltip.
TEST_F(QuotesPageTest, TheFirstWordsTakeAtMostTwoLines)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    QString words;
    // Twelve times an 11-character clause gives 132 characters, meant to need more than two lines
    // at the page's width of 1000.
    for (int i = 0; i < 12; ++i)
        words += QStringLiteral("我們想辦一場尾牙活動，");
    const QuoteRequest q = add(rt, Status::Pending, {{QStringLiteral("活動"), QStringLiteral("尾牙")}}, words);
    const QuoteRequest brief =
        add(rt, Status::Pending, {{QStringLiteral("活動"), QStringLiteral("婚禮")}}, QStringLiteral("想問\n婚禮"));
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    // The text is cut to the label's width, so it says nothing until the label has been laid out.
    ASSERT_TRUE(waitUntil([&] { return page->row(*q.id) && page->row(*q.id)->originLabel()->width() > 0; }));
    QCoreApplication::processEvents();
    const OstrelApp::TextLabel *origin = page->row(*q.id)->originLabel();
    const QString full = QStringLiteral("顧客一開始說：「") + words + QStringLiteral("」");
    EXPECT_EQ(origin->toolTip(), full);
    // The label's text carries its own line break, so the two lines can be examined separately
    // without measuring how the text wraps.
    const QStringList lines = origin->text().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << origin->text().toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(u'…')) << lines.at(1).toStdString();
    // Without the final ellipsis, the two lines joined must be the beginning of the full text:
    // nothing may be lost or added where the line breaks.
    EXPECT_TRUE(full.startsWith(lines.at(0) + lines.at(1).chopped(1)));
    // The second line has to fit together with its ellipsis, otherwise the mark that shows the cut
    // would itself be cut off.
    EXPECT_LE(QFontMetricsF(origin->font()).horizontalAdvance(lines.at(1)), origin->contentsRect().width());
    // A short one stays whole, its line break a space.
    EXPECT_EQ(page->row(*brief.id)->originLabel()->text(), QStringLiteral("顧客一開始說：「想問 婚禮」"));
}

// The page acts on a request the customer is still filling in. A status chosen there must not undo
// answers given since the page last read the list, and it must take the customer out of the
// dialogue.
TEST_F(QuotesPageTest, TheChatsChangeIsKeptAndLeavingIncompleteEndsTheDialogue)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    const QuoteRequest q = add(rt, Status::Incomplete, {{QStringLiteral("人數"), QStringLiteral("30")}});
    // Marks the customer as being in a quote dialogue, the mark that choosing a status other than
    // incomplete has to remove.
    rt.setActiveQuoteUser(customer, true);
    auto page = open(m);
    page->setTab(Status::Incomplete);
    ASSERT_TRUE(settled(*page, rt));
    QuoteRow *row = page->row(*q.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->statusPill()->text(), QStringLiteral("未完成"));
    EXPECT_EQ(row->reasonPill()->text(), QStringLiteral("填寫中"));

    // The customer answers one more question; the page still shows its older copy.
    QuoteRequest answered = *rt.store()->quote(*q.id);
    answered.entries << Booking::Entry{QStringLiteral("預算"), QStringLiteral("五萬")};
    // Saved without reloading the list, so the row keeps the copy with one entry. If the new
    // status were stored from that copy, the second answer would be lost; the two entries checked
    // below show that it is applied to the stored request.
    ASSERT_TRUE(rt.store()->saveQuote(answered, true).hasValue());
    Q_EMIT row->statusChosen(Status::Pending);
    ASSERT_TRUE(waitUntil([&] { return !rt.activeQuoteUsers().contains(customer); }));
    const std::optional<QuoteRequest> stored = rt.store()->quote(*q.id);
    EXPECT_EQ(stored->status, Status::Pending);
    EXPECT_EQ(stored->entries.size(), 2);
    EXPECT_FALSE(rt.activeQuoteUsers().contains(customer));
}

// The customer's dialogue state cannot be deleted: the status is stored, but
// the page says the dialogue is still open and the customer stays in it.
TEST_F(QuotesPageTest, ADialogueThatCannotBeEndedIsSaidAndTheCustomerStaysInIt)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    const QuoteRequest q = add(rt, Status::Incomplete, {{QStringLiteral("人數"), QStringLiteral("30")}});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The trigger below fires per deleted row, so the session has to exist: with no row to delete,
    // nothing would be refused.
    rt.store()->saveQuoteSession(BookingSession(customer, now), *q.id, now);
    rt.setActiveQuoteUser(customer, true);
    // The trigger makes each deletion from quote_session fail with the text "disk full" and leaves
    // the other tables writable. That separates the two halves of the change: the status can be
    // stored while ending the dialogue fails.
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON quote_session BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    auto page = open(m);
    page->setTab(Status::Incomplete);
    ASSERT_TRUE(settled(*page, rt));
    QuoteRow *row = page->row(*q.id);
    ASSERT_NE(row, nullptr);
    // Taken just before the action, so that the messages counted below are those of this change
    // alone.
    const auto logged = logSnapshot();
    Q_EMIT row->statusChosen(Status::Pending);
    ASSERT_TRUE(waitUntil([&] { return !page->writeFailure()->isHidden(); }));
    EXPECT_EQ(page->writeFailure()->text(),
              QStringLiteral("詢價單的狀態已更新，但顧客的詢價對話沒有結束，顧客的下一則訊息仍會當成詢價的回答；詳細原因記在事件記錄裡。"));
    // The status stays stored although the second half failed, and the saved session and the
    // runtime's mark both remain, so memory and database agree that the dialogue is open.
    EXPECT_EQ(rt.store()->quote(*q.id)->status, Status::Pending);
    EXPECT_TRUE(rt.store()->quoteSession(customer).has_value());
    EXPECT_TRUE(rt.activeQuoteUsers().contains(customer));
    const QStringList errors = messagesSince(logged, QStringLiteral("quote"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(u"disk full")) << errors.first().toStdString();
}

TEST_F(QuotesPageTest, TheExportWritesEveryRequestAndNeutralisesFormulas)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    // This older request has the labels A and B, the newer one B and C. Columns follow the order
    // in which the labels are met from the newest request on: B and C first, then A, as B is
    // already there.
    add(rt, Status::Pending, {{QStringLiteral("A"), QStringLiteral("=1+1")}, {QStringLiteral("B"), QStringLiteral("有\"引號\",逗號\n換行")}},
        QStringLiteral("@SUM(A1)"));
    add(rt, Status::Won, {{QStringLiteral("B"), QStringLiteral("b2")}, {QStringLiteral("C"), QStringLiteral("c2")}});
    add(rt, Status::Incomplete, {}); // empty and incomplete: not exported
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("quotes-test.csv"));
    // A file left by an earlier run is removed, so what is read below can only come from this
    // export.
    QFile::remove(path);
    QString proposed;
    // Stands in for the file dialog: it records the proposed name and answers with a path.
    // Returning nullopt instead means that the panel was dismissed.
    QuotesPage::setSavePanel([&](const QString &name) -> std::optional<QString> {
        proposed = name;
        return path;
    });
    const auto logged = logSnapshot();
    // The database is busy: the page goes on, and the panel waits for the snapshot.
    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    // The export is under way from the click on, although the database is still held, and the
    // button stays disabled until it ends.
    EXPECT_TRUE(page->exporting());
    EXPECT_FALSE(page->exportButton()->isEnabled());
    EXPECT_TRUE(hold->eventsRunWhileHeld(page.get())) << "the GUI thread waited for the database";
    EXPECT_TRUE(proposed.isEmpty()) << "the panel opened before the requests were read";
    // Destroying the hold lets the waiting read run, after which the panel is asked and the file
    // written.
    hold.reset();
    ASSERT_TRUE(waitUntil([&] { return !page->exporting(); }));
    EXPECT_TRUE(page->exportButton()->isEnabled());
    EXPECT_EQ(proposed, QStringLiteral("甲店-詢價單-") + KnowledgeStore::dayKey(QDateTime::currentDateTime()) + QStringLiteral(".csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding. The three bytes are skipped before the rows are read.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // A final line break would make readCsv() return an extra row, so the count of 3 below is
    // exactly the header and two requests.
    EXPECT_FALSE(bytes.endsWith('\n'));
    const QList<QStringList> rows = readCsv(QString::fromUtf8(bytes.mid(3)));
    ASSERT_EQ(rows.size(), 3);
    // Six fixed columns come first, then one for each entry label, then two more fixed ones. With
    // three labels that makes 11, so the labels take the indices 6 to 8 and the first words index
    // 10.
    EXPECT_EQ(rows.at(0), (QStringList{QStringLiteral("編號"), QStringLiteral("建立時間"), QStringLiteral("更新時間"),
                                       QStringLiteral("顧客"), QStringLiteral("LINE userId"), QStringLiteral("狀態"),
                                       QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A"),
                                       QStringLiteral("店家備註"), QStringLiteral("顧客一開始說的話")}));
    // Newest first: the won one, then the pending one.
    EXPECT_EQ(rows.at(1).at(5), QStringLiteral("已成交"));
    EXPECT_EQ(rows.at(1).at(3), QStringLiteral("顧客 …abcdef"));
    // The won request has no entry A. Its cell is left empty rather than dropped, which keeps the
    // later columns in line with the header.
    EXPECT_EQ(rows.at(1).at(8), QString());
    EXPECT_EQ(rows.at(2).at(6), QStringLiteral("有\"引號\",逗號\n換行"));
    // A cell starting with "=" or "@" gets an apostrophe in front, so that a spreadsheet shows it
    // as text instead of running it. This covers the customer's answers and their first words
    // alike.
    EXPECT_EQ(rows.at(2).at(8), QStringLiteral("'=1+1"));
    EXPECT_EQ(rows.at(2).at(10), QStringLiteral("'@SUM(A1)"));
    EXPECT_EQ(messagesSince(logged, QStringLiteral("export")),
              QStringList{QStringLiteral("已匯出 2 張詢價單到 quotes-test.csv")});
    EXPECT_TRUE(page->exportFailure()->isHidden());

    // A folder that cannot be written: the failure is shown, nothing is logged as exported.
    QuotesPage::setSavePanel([](const QString &) -> std::optional<QString> {
        // On Linux /proc is provided by the kernel and no folder or file can be created there, so
        // the write fails for every user, root included.
        return QStringLiteral("/proc/no-such-folder/q.csv");
    });
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->exporting(); }));
    EXPECT_FALSE(page->exportFailure()->isHidden());
    EXPECT_TRUE(page->exportFailure()->text().startsWith(QStringLiteral("詢價單沒有匯出：無法寫入檔案：")))
        << page->exportFailure()->text().toStdString();

    // A dismissed panel writes nothing.
    QFile::remove(path);
    QuotesPage::setSavePanel([](const QString &) -> std::optional<QString> { return std::nullopt; });
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->exporting(); }));
    // The file of the first export was removed just before, so a file found here would come from
    // the dismissed export.
    EXPECT_FALSE(QFile::exists(path));
    QFile::remove(path);
}

// The requests cannot be read: the failure is said in Chinese, no panel opens
// and no file is written (a header alone would pass for an account without requests).
TEST_F(QuotesPageTest, AnExportWhoseRequestsCannotBeReadWritesNoFile)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    add(rt, Status::Pending, {{QStringLiteral("活動"), QStringLiteral("婚禮")}});
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    // The table is renamed only after the page has loaded its list. The button is therefore
    // enabled, and it is the export's own reading that fails.
    ASSERT_TRUE(rt.store()->dbQueue().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE quote_request RENAME TO quote_request_moved")); }));
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("quotes-unread.csv"));
    QFile::remove(path);
    bool asked = false;
    QuotesPage::setSavePanel([&](const QString &) -> std::optional<QString> {
        asked = true;
        return path;
    });
    const auto logged = logSnapshot();
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->exporting(); }));
    // The panel comes after the requests have been read, so a failed reading must end the export
    // before anyone is asked for a path.
    EXPECT_FALSE(asked);
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_FALSE(page->exportFailure()->isHidden());
    const QString shown = page->exportFailure()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("詢價單沒有匯出：無法讀取詢價單："))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"no such table")) << "SQLite's own text goes to the event log only";
    const QStringList errors = messagesSince(logged, QStringLiteral("export"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(u"no such table")) << errors.first().toStdString();
}

TEST_F(QuotesPageTest, TheStatusCellOfAnIncompleteRequestCarriesItsReason)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Builds a request in memory with a chosen age. No store is needed, as the export function
    // takes the requests, the naming function and the current time as arguments; the fixed time
    // makes the ages exact.
    const auto request = [&](qint64 minutesAgo, bool cancelled) {
        QuoteRequest q{.id = 1, .userId = customer, .entries = {{QStringLiteral("A"), QStringLiteral("a")}},
                       .status = Status::Incomplete, .cancelledByCustomer = cancelled};
        q.createdAt = now.addSecs(-minutesAgo * 60);
        q.updatedAt = q.createdAt;
        return q;
    };
    struct Case
    {
        qint64 minutesAgo;
        bool cancelled;
        QString cell;
    };
    // An incomplete request untouched for 10 minutes still counts as being filled in, one of 120
    // minutes as abandoned; the limit lies somewhere between. The third case is just as recent as
    // the first, so the customer's cancellation outweighs the age.
    for (const Case &c : {Case{10, false, QStringLiteral("未完成（填寫中）")}, Case{120, false, QStringLiteral("未完成（沒有再回覆）")},
                          Case{10, true, QStringLiteral("未完成（顧客說先不用了）")}}) {
        const QByteArray bytes = AppModel::quotesCSV({request(c.minutesAgo, c.cancelled)},
                                                     [](const QString &) { return QStringLiteral("王"); }, now);
        const QList<QStringList> rows = readCsv(QString::fromUtf8(bytes.mid(3)));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows.at(1).at(5), c.cell);
    }
    // Without requests there are no entry labels and the header is the only row: six columns in
    // front and two behind make 8. The naming function may be empty here, as there is no customer
    // to name.
    const QList<QStringList> empty = readCsv(QString::fromUtf8(AppModel::quotesCSV({}, {}, now).mid(3)));
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty.first().size(), 8);
}

// Status, note and deletion wait for the database off the GUI thread and land
// in the order pressed; a refusal is said on the page and keeps what was typed.
TEST_F(QuotesPageTest, ChangesWaitOffTheGuiThreadInOrderAndARefusalKeepsWhatWasTyped)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    const QuoteRequest q = add(rt, Status::Pending, {{QStringLiteral("活動"), QStringLiteral("婚禮")}});
    auto page = open(m);
    ASSERT_TRUE(settled(*page, rt));
    QuoteRow *row = page->row(*q.id);
    ASSERT_NE(row, nullptr);

    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    // The three changes pile up while the database is held. The note sits between two status
    // changes, so a last change that wrote back the whole older copy would wipe it out, and one
    // run out of order would leave the request as quoted.
    Q_EMIT row->statusChosen(Status::Quoted);
    Q_EMIT row->noteSaved(QStringLiteral("報 3 萬"));
    Q_EMIT row->statusChosen(Status::Won);
    EXPECT_TRUE(hold->eventsRunWhileHeld(page.get())) << "the GUI thread waited for the database";
    hold->release();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QuoteRequest> stored = rt.store()->quote(*q.id);
        return stored->status == Status::Won && stored->staffNote == QStringLiteral("報 3 萬");
    }));
    // Stored first, then read again for the list: the page shows it once published.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(rt.quotes().cbegin(), rt.quotes().cend(),
                           [&](const QuoteRequest &r) { return r.id == q.id && r.status == Status::Won; });
    }));
    ASSERT_TRUE(settled(*page, rt));
    EXPECT_TRUE(page->writeFailure()->isHidden());

    // From here on each update and deletion of a request is refused, while reading still works, so
    // the page keeps its list and the checks below can read what is stored.
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON quote_request BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        db.execute(QStringLiteral("CREATE TRIGGER refuseDelete BEFORE DELETE ON quote_request BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    // The request is now won and has a row in that tab only, so the row is fetched again after the
    // switch.
    page->setTab(Status::Won);
    row = page->row(*q.id);
    ASSERT_NE(row, nullptr);
    row->openNoteEditor();
    row->noteEditor()->editor()->setPlainText(QStringLiteral("下週再聯絡"));
    QTest::mouseClick(row->noteEditor()->saveButton(), Qt::LeftButton);
    // The editor is looked up again on every try and checked for null, because it need not exist
    // at each moment of the wait.
    ASSERT_TRUE(waitUntil([&] { return row->noteEditor() && row->noteEditor()->failureLabel()->isVisible(); }));
    EXPECT_EQ(row->noteEditor()->editor()->toPlainText(), QStringLiteral("下週再聯絡"));
    row->noteEditor()->close();

    Q_EMIT row->statusChosen(Status::Lost);
    ASSERT_TRUE(waitUntil([&] { return !page->writeFailure()->isHidden(); }));
    EXPECT_EQ(page->writeFailure()->text(), QStringLiteral("詢價單的狀態沒有更新成功，請再試一次；詳細原因記在事件記錄裡。"));
    OstrelApp::ConfirmDialog::setNextAnswer(OstrelApp::ConfirmDialog::Answer::Confirm);
    Q_EMIT page->row(*q.id)->deleteClicked();
    // The failure line is already visible from the refused status change, so its text is awaited
    // here, not its appearance.
    ASSERT_TRUE(waitUntil([&] {
        return page->writeFailure()->text() == QStringLiteral("詢價單沒有刪除成功，請再試一次；詳細原因記在事件記錄裡。");
    }));
    const std::optional<QuoteRequest> stored = rt.store()->quote(*q.id);
    ASSERT_TRUE(stored.has_value());
    // After three refusals the request is as it was before the triggers: won, with the first note
    // and not the one typed later.
    EXPECT_EQ(stored->status, Status::Won);
    EXPECT_EQ(stored->staffNote, QStringLiteral("報 3 萬"));
}

TEST_F(QuotesPageTest, ARequestActedOnBelongsToTheAccountNamed)
{
    AppModel &m = startWith({a, b}, 2);
    AccountRuntime &ra = *m.runtime(a.id);
    AccountRuntime &rb = *m.runtime(b.id);
    const QuoteRequest inA = add(ra, Status::Pending, {{QStringLiteral("A"), QStringLiteral("甲")}});
    const QuoteRequest inB = add(rb, Status::Pending, {{QStringLiteral("A"), QStringLiteral("乙")}});
    // Both requests have the same id in their own account's database. This is the precondition of
    // the test: with different ids, a change sent to the wrong account could not hit the other
    // request.
    ASSERT_EQ(inA.id, inB.id);
    // The other account is made current, so a change that went by the selection instead of the id
    // passed in would land there.
    m.selectAccount(b.id);
    const std::optional<std::optional<QString>> quoted = TestSupport::runCoro(m.updateQuote(inA, Status::Quoted, a.id));
    // The outer value says that the call delivered a result; the inner one is a failure text, so
    // its absence means success.
    ASSERT_TRUE(quoted.has_value());
    EXPECT_FALSE(quoted->has_value());
    const std::optional<std::optional<QString>> noted =
        TestSupport::runCoro(m.updateQuoteNote(inA, QStringLiteral("甲的備註"), a.id));
    ASSERT_TRUE(noted.has_value());
    EXPECT_FALSE(noted->has_value());
    EXPECT_EQ(ra.store()->quote(*inA.id)->status, Status::Quoted);
    EXPECT_EQ(ra.store()->quote(*inA.id)->staffNote, QStringLiteral("甲的備註"));
    EXPECT_EQ(rb.store()->quote(*inB.id)->status, Status::Pending);
    EXPECT_EQ(rb.store()->quote(*inB.id)->staffNote, QString());
}

} // namespace
