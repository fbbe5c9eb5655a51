// Booking commands that shop owners type into the chat.

#include "ProcessorHarness.h"

#include "core/booking/Booking.h"
#include "core/booking/BookingFlow.h"
#include "core/errors/ErrorText.h"

#include "Coro.h"

#include <sqlite3.h>

#include <QDate>

using namespace Ostrel;
using namespace TestSupport;
using Command = MessageProcessor::OwnerCommand;

namespace {

// Each text is paired with the command it must parse to, or with nullopt when it is ordinary chat.
// The whole text has to fit: white space at the ends is ignored, but a word before 接受 or a
// thank-you after the number spoils the match.
TEST(ParseOwnerCommand, AcceptsTheCommandFormsAndNothingElse)
{
    struct Case
    {
        QString text;
        std::optional<Command> command;
    };
    // Full-width ＃１２ counts as #12, and the space and the sign are both optional. The long row of
    // nines is more than a 64-bit id can hold, so that text is refused. A note needs at least one
    // character: 備註預約 7 has none left and is refused, while 備註預約 17 is read as booking 1 with the
    // note 7.
    const Case cases[] = {
        {QStringLiteral("接受預約 #12"), Command{Command::Kind::Accept, 12, {}}},
        {QStringLiteral("接受 預約 12"), Command{Command::Kind::Accept, 12, {}}},
        {QStringLiteral("接受預約＃１２"), Command{Command::Kind::Accept, 12, {}}},
        {QStringLiteral("  確認預約 5\n"), Command{Command::Kind::Accept, 5, {}}},
        {QStringLiteral("同意預約#5"), Command{Command::Kind::Accept, 5, {}}},
        {QStringLiteral("取消預約#5"), Command{Command::Kind::Decline, 5, {}}},
        {QStringLiteral("婉拒預約 #5"), Command{Command::Kind::Decline, 5, {}}},
        {QStringLiteral("拒絕預約5"), Command{Command::Kind::Decline, 5, {}}},
        {QStringLiteral("接受預約 #12 謝謝"), std::nullopt},
        {QStringLiteral("接受預約 #99999999999999999999"), std::nullopt},
        {QStringLiteral("接受預約"), std::nullopt},
        {QStringLiteral("備註預約 7：客人會晚到"), Command{Command::Kind::Note, 7, QStringLiteral("客人會晚到")}},
        {QStringLiteral("註記預約#7, 兩位素食"), Command{Command::Kind::Note, 7, QStringLiteral("兩位素食")}},
        {QStringLiteral("附註預約 7 第一行\n第二行"), Command{Command::Kind::Note, 7, QStringLiteral("第一行\n第二行")}},
        {QStringLiteral("備註預約 7"), std::nullopt},
        // The separators may give way to the note itself: a lone colon (made half-width) is the note.
        {QStringLiteral("備註預約 7：  "), Command{Command::Kind::Note, 7, QStringLiteral(":")}},
        {QStringLiteral("備註預約 17"), Command{Command::Kind::Note, 1, QStringLiteral("7")}},
        {QStringLiteral("請接受預約 #12"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MessageProcessor::parseOwnerCommand(c.text), c.command);
    }
}

// One customer and one owner share a store. A test saves a booking, sends a text as the owner
// through command(), and then looks at the stored booking, the answer to the owner, the pushes to
// the customer and the log.
class OwnerCommandTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        // Being listed in handoffNotifyUserIds is what makes a sender's texts count as commands;
        // the customer is left out, which the last test relies on.
        editSettings([this](AppSettings &s) {
            s.handoffNotifyUserIds = owner;
            s.rules.offHoursStart = s.rules.offHoursEnd = 0;
        });
        ASSERT_TRUE(store->saveProfile(customer, QStringLiteral("王小明"), std::nullopt).hasValue());
        ASSERT_TRUE(store->saveProfile(owner, QStringLiteral("老闆"), std::nullopt).hasValue());
    }

    // Gives back the id from the store, or 0 after a failed save, which has then already failed
    // the test. The date lies three days ahead, so the booking is still to come whenever the tests
    // run.
    qint64 saveBooking(const QString &status, const QString &note = {})
    {
        Booking booking;
        booking.userId = customer;
        booking.date = QDate::currentDate().addDays(3).toString(QStringLiteral("yyyy-MM-dd"));
        booking.time = QStringLiteral("19:00");
        booking.status = status;
        booking.staffNote = note;
        booking.createdAt = QDateTime::currentDateTimeUtc();
        booking.entries = {{QStringLiteral("人數"), QStringLiteral("2")}, {QStringLiteral("姓名"), QStringLiteral("王小明")}};
        const auto saved = store->saveBooking(booking);
        EXPECT_TRUE(saved.hasValue());
        return saved ? saved->id.value_or(0) : 0;
    }

    // The owner types the command; its answer goes back to the owner.
    ProcessedRecord command(const QString &text)
    {
        records.clear();
        // The counter makes each command a new event with its own reply token: oc1 with tok1, then
        // oc2 with tok2. With a fixed id the second command would look like a repeated delivery of
        // the first.
        ++m_commands;
        send({textEvent(owner, text, QStringLiteral("oc%1").arg(m_commands), QStringLiteral("tok%1").arg(m_commands))});
        EXPECT_EQ(records.size(), 1);
        return records.value(0);
    }

    // Picks pushes by the recipient in the request body, so that one sent to the owner would not
    // count as news to the customer.
    QList<StandInRequest> customerPushes() const
    {
        QList<StandInRequest> found;
        for (const auto &request : pushes()) {
            if (request.json().value(QStringLiteral("to")).toString() == customer)
                found.append(request);
        }
        return found;
    }

    const QString customer = userId(0xc0ffee);
    const QString owner = userId(0x0ee);
    int m_commands = 0;
};

// Two messages result from one command: the owner is answered with the reply token of the command,
// while the customer, who has sent nothing, has to be reached by push.
TEST_F(OwnerCommandTest, AcceptingConfirmsTheBookingAndTellsTheCustomer)
{
    const qint64 id = saveBooking(QStringLiteral("pending"));
    const QString number = QString::number(id);
    const ProcessedRecord record = command(u"接受預約 #" + number);

    EXPECT_EQ(store->booking(id)->status, QStringLiteral("confirmed"));
    const ProcessingOutcome &outcome = record.outcome;
    EXPECT_EQ(outcome.kind, ProcessingOutcome::Kind::OwnerAction);
    EXPECT_EQ(outcome.source, QStringLiteral("owner"));
    EXPECT_EQ(outcome.bookingId, id);
    EXPECT_EQ(outcome.replyText, u"已接受預約 #" + number + u"，並通知顧客 王小明。");
    EXPECT_EQ(record.deliveredVia, DeliveryRoute::Reply);
    ASSERT_EQ(replies().size(), 1);
    EXPECT_EQ(texts(replies()[0]), QStringList{*outcome.replyText});

    // Rendered from the booking as read back after the command, so the expected text reflects the
    // confirmed state.
    const QString customerText = BookingFlow::render(BookingSettings().acceptedMessage, *store->booking(id));
    ASSERT_EQ(customerPushes().size(), 1);
    EXPECT_EQ(texts(customerPushes()[0]), QStringList{customerText});
    const auto entries = conversation(customer);
    // The pushed text is also kept in the customer's conversation, as a staff message from the
    // booking source, so the history shows what the customer was told.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].role, QStringLiteral("staff"));
    EXPECT_EQ(entries[0].source, QStringLiteral("booking"));
    EXPECT_EQ(entries[0].text, customerText);
    EXPECT_EQ(store->todayStats()->pushManual, 1);
    // An owner's command is not a conversation with a customer.
    EXPECT_EQ(store->todayStats()->replied, 0);
    EXPECT_EQ(store->todayStats()->viaReply, 0);
    for (const ConversationMessage &message : conversation(owner))
        EXPECT_NE(message.role, QStringLiteral("assistant"));
    EXPECT_TRUE(logMessages(QStringLiteral("booking"), LogLevel::Info).contains(u"[測試店] 店家在 LINE 接受預約 #" + number));
}

// A command for the status a booking already has, one for a finished booking and one for an
// unknown number each get an answer with the reason, and the customer hears nothing.
TEST_F(OwnerCommandTest, StatusRulesAndMissingBookings)
{
    const qint64 confirmed = saveBooking(QStringLiteral("confirmed"));
    const qint64 done = saveBooking(QStringLiteral("done"));
    const qint64 cancelled = saveBooking(QStringLiteral("cancelled"));
    EXPECT_EQ(command(u"確認預約 " + QString::number(confirmed)).outcome.replyText,
              u"預約 #" + QString::number(confirmed) + u" 已經是「" + store->booking(confirmed)->statusLabel() + u"」，不用重複處理。");
    EXPECT_EQ(command(u"婉拒預約 " + QString::number(done)).outcome.replyText,
              u"預約 #" + QString::number(done) + u" 已標記完成，無法再變更。");
    EXPECT_EQ(command(QStringLiteral("接受預約 #999")).outcome.replyText, QStringLiteral("找不到預約 #999，可能已被刪除。"));
    // Checked before the cancelled booking is accepted, so the single push counted later can only
    // belong to that one.
    EXPECT_TRUE(customerPushes().isEmpty());
    EXPECT_FALSE(command(QStringLiteral("接受預約 #999")).outcome.bookingId.has_value());

    // A cancelled booking can be confirmed again; the customer hears of it.
    EXPECT_EQ(command(u"接受預約 " + QString::number(cancelled)).outcome.bookingId, cancelled);
    EXPECT_EQ(store->booking(cancelled)->status, QStringLiteral("confirmed"));
    EXPECT_EQ(customerPushes().size(), 1);
    EXPECT_EQ(store->booking(done)->status, QStringLiteral("done"));
}

TEST_F(OwnerCommandTest, NotesGrowAndTheCustomerIsNotTold)
{
    // A note is accepted even on a done booking, whose status can no longer be changed. It goes on
    // a line of its own below 需停車位, and the answer quotes only the new part.
    const qint64 id = saveBooking(QStringLiteral("done"), QStringLiteral("需停車位"));
    const QString number = QString::number(id);
    const ProcessedRecord record = command(u"備註預約 " + number + u"：客人會晚到");
    EXPECT_EQ(store->booking(id)->staffNote, QStringLiteral("需停車位\n客人會晚到"));
    EXPECT_EQ(record.outcome.replyText, u"已為預約 #" + number + u" 加上備註：客人會晚到\n（顧客不會看到店家備註）");
    EXPECT_EQ(record.outcome.bookingId, id);
    EXPECT_TRUE(customerPushes().isEmpty());
    EXPECT_TRUE(logMessages(QStringLiteral("booking"), LogLevel::Info).contains(u"[測試店] 店家在 LINE 為預約 #" + number + u" 加備註"));
}

// The new status is saved before the push is tried. A refused push therefore leaves the booking
// cancelled, and the owner has to learn that the customer does not know yet.
TEST_F(OwnerCommandTest, AFailedPushKeepsTheNewStatusAndTellsTheOwner)
{
    const qint64 id = saveBooking(QStringLiteral("pending"));
    const QString number = QString::number(id);
    line.onNext("POST", QStringLiteral("/v2/bot/message/push"),
                StandInAnswer::json(400, {{QStringLiteral("message"), QStringLiteral("bad user")}}));
    const ProcessedRecord record = command(u"婉拒預約 #" + number);
    EXPECT_EQ(store->booking(id)->status, QStringLiteral("cancelled"));
    const QString failure = u"預約 #" + number + u" 已改為「" + store->booking(id)->statusLabel() + u"」，但通知顧客失敗：LINE API 400：bad user";
    EXPECT_EQ(record.outcome.replyText, failure);
    EXPECT_EQ(logMessages(QStringLiteral("booking"), LogLevel::Warning).last(), failure);
    // The conversation and the push count change only when the push got through; otherwise the
    // history would show a message that never arrived.
    EXPECT_TRUE(conversation(customer).isEmpty());
    EXPECT_EQ(store->todayStats()->pushManual, 0);
}

TEST_F(OwnerCommandTest, AFailedSaveTellsTheOwnerAndNeverTheCustomer)
{
    const qint64 id = saveBooking(QStringLiteral("pending"));
    const QString number = QString::number(id);
    // Every update of a booking fails, as a locked or damaged database makes it.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        // RAISE(ABORT) undoes the update and makes SQLite report SQLITE_CONSTRAINT_TRIGGER, the
        // code whose sentence is looked up below. Reads are not touched by the trigger, so the
        // tests can still fetch the unchanged booking.
        db.execute(QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON booking "
                                  "BEGIN SELECT RAISE(ABORT, 'no updates'); END"));
    }));

    const ProcessedRecord accepted = command(u"接受預約 #" + number);
    EXPECT_EQ(store->booking(id)->status, QStringLiteral("pending"));
    ASSERT_TRUE(accepted.outcome.replyText.has_value());
    EXPECT_TRUE(accepted.outcome.replyText->startsWith(u"預約 #" + number + u" 的狀態沒有改成功，未通知顧客："))
        << accepted.outcome.replyText->toStdString();
    // The owner reads the store's sentence, not SQLite's words.
    EXPECT_TRUE(accepted.outcome.replyText->contains(ErrorText::store(SQLITE_CONSTRAINT_TRIGGER)))
        << accepted.outcome.replyText->toStdString();
    EXPECT_FALSE(accepted.outcome.replyText->contains(u"no updates"));
    EXPECT_TRUE(customerPushes().isEmpty()) << "the customer is not told of a change that did not happen";
    EXPECT_TRUE(conversation(customer).isEmpty());
    EXPECT_EQ(store->todayStats()->pushManual, 0);
    EXPECT_FALSE(logMessages(QStringLiteral("booking"), LogLevel::Info).contains(u"[測試店] 店家在 LINE 接受預約 #" + number));

    const ProcessedRecord noted = command(u"備註預約 " + number + u"：客人會晚到");
    EXPECT_TRUE(store->booking(id)->staffNote.isEmpty());
    ASSERT_TRUE(noted.outcome.replyText.has_value());
    EXPECT_TRUE(noted.outcome.replyText->startsWith(u"預約 #" + number + u" 的備註沒有存到："))
        << noted.outcome.replyText->toStdString();
    // One entry comes from the failed status change and one from the failed note.
    EXPECT_EQ(logMessages(QStringLiteral("booking"), LogLevel::Error).size(), 2);
}

TEST_F(OwnerCommandTest, AnOwnersOrdinaryTextIsHandledLikeACustomers)
{
    // Without any note text this does not parse as a command, as the table at the top shows, so it
    // takes the ordinary path and is kept in the owner's conversation.
    const ProcessedRecord record = command(QStringLiteral("備註預約 7"));
    EXPECT_NE(record.outcome.kind, ProcessingOutcome::Kind::OwnerAction);
    EXPECT_EQ(conversation(owner).first().text, QStringLiteral("備註預約 7"));
    // A customer's command-like text is never a command.
    const qint64 id = saveBooking(QStringLiteral("pending"));
    records.clear();
    // The owner could confirm the booking with these same words; only the sender differs, so the
    // status must stay pending.
    send({textEvent(customer, u"接受預約 #" + QString::number(id), QStringLiteral("c1"), QStringLiteral("t1"))});
    EXPECT_EQ(store->booking(id)->status, QStringLiteral("pending"));
}

} // namespace
