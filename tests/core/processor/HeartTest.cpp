// The heart of the system end to end: decoded webhook bodies go through the
// queue, the answer chain and the booking and quote dialogues, are delivered to
// the Messaging API stand-in and published as records, with a real database, the
// model server stand-in and the account's settings files.

#include "ProcessorHarness.h"

#include "core/booking/Booking.h"
#include "core/booking/QuoteRequest.h"

#include "Coro.h"
#include "LineWebhookEvents.h"

using namespace Ostrel;
using namespace TestSupport;
using Kind = ProcessingOutcome::Kind;

namespace {

class HeartTest : public ProcessorHarness
{
public:
    void SetUp() override
    {
        ProcessorHarness::SetUp();
        useModel();
        editSettings([](AppSettings &s) {
            s.rules.offHoursStart = s.rules.offHoursEnd = 0;
            s.shop.name = QStringLiteral("小山咖啡");
            s.shop.businessHours = QStringLiteral("每天 08:00-18:00");
            s.booking.enabled = true;
            s.booking.askTime = false;
            s.booking.fields = {};
            s.quote.enabled = true;
            s.quote.fields = {BookingField{QUuid::createUuid(), QStringLiteral("需求"), QStringLiteral("請問需要什麼呢？"),
                                           BookingField::Kind::Text, true}};
        });
        processor->setBookingHandler(receiver.get(), [this](Booking booking) -> QCoro::Task<void> {
            bookings.append(booking);
            co_return;
        });
        processor->setQuoteHandler(receiver.get(), [this](QuoteRequest request) -> QCoro::Task<void> {
            quotes.append(request);
            co_return;
        });
        FAQItem faq;
        faq.question = QStringLiteral("營業時間");
        faq.answer = QStringLiteral("每天 08:00 到 18:00。");
        faq.createdAt = QDateTime::currentDateTimeUtc();
        EXPECT_TRUE(store->saveFAQ(faq).hasValue());
        KnowledgeDocument document;
        document.title = QStringLiteral("停車");
        document.content = QStringLiteral("Q：可以停車嗎\n門口有三個免費車位。\n");
        document.createdAt = QDateTime::currentDateTimeUtc();
        EXPECT_TRUE(store->saveDocument(document).hasValue());
    }

    // One message as LINE posts it, decoded from the raw body.
    ProcessedRecord message(const QString &text)
    {
        ++m_sent;
        const TextMessageEvent event{.webhookEventId = QStringLiteral("01HEART%1").arg(m_sent),
                                     .userId = customer,
                                     .text = text,
                                     .messageId = QStringLiteral("m%1").arg(m_sent),
                                     .replyToken = QStringLiteral("reply-%1").arg(m_sent),
                                     .timestamp = 1'700'000'000'000LL + m_sent,
                                     .isRedelivery = false};
        const QByteArray raw = webhookBody(event, QStringLiteral("Ubot"));
        const auto body = LineWebhookBody::decode(raw);
        EXPECT_TRUE(body.has_value());
        records.clear();
        processor->enqueue(*body);
        settle();
        EXPECT_EQ(records.size(), 1) << text.toStdString();
        return records.value(0);
    }

    QString lastReply() const
    {
        const auto sent = replies();
        return sent.isEmpty() ? QString() : texts(sent.last()).join(u'\n');
    }

    void queueExtraction(const QJsonObject &content)
    {
        model->queueReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::chatJson(content));
    }

    const QString customer = userId(0x4ea47);
    QList<Booking> bookings;
    QList<QuoteRequest> quotes;
    int m_sent = 0;
};

TEST_F(HeartTest, MessagesTakeTheirRoutesFromQueueToRecord)
{
    // An FAQ entry and a document pair answer without the model.
    ProcessedRecord r = message(QStringLiteral("營業時間"));
    EXPECT_EQ(r.outcome.kind, Kind::Faq);
    EXPECT_EQ(r.deliveredVia, DeliveryRoute::Reply);
    EXPECT_EQ(lastReply(), QStringLiteral("每天 08:00 到 18:00。"));
    r = message(QStringLiteral("可以停車嗎"));
    EXPECT_EQ(r.outcome.kind, Kind::Faq);
    EXPECT_TRUE(r.outcome.source.startsWith(u"docqa:"));
    EXPECT_EQ(lastReply(), QStringLiteral("門口有三個免費車位。"));
    EXPECT_TRUE(chatRequests().isEmpty());

    // The model answers from the shop profile; the guard lets the grounded reply through.
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("我們每天 08:00-18:00 營業，歡迎光臨。"));
    r = message(QStringLiteral("你們晚上有開嗎"));
    EXPECT_EQ(r.outcome.kind, Kind::Generated);
    EXPECT_EQ(lastReply(), QStringLiteral("我們每天 08:00-18:00 營業，歡迎光臨。"));

    // A reply with a made-up price is withheld; with quotes on, the no-answer
    // reply offers to take the request, and the question becomes a knowledge gap.
    queueIntent(QStringLiteral("inquiry"), 0.9);
    queueModelText(QStringLiteral("拿鐵一杯 95 元。"));
    r = message(QStringLiteral("拿鐵多少錢"));
    EXPECT_EQ(r.outcome.kind, Kind::NoAnswer);
    EXPECT_EQ(lastReply(), ReplyRules().render(ReplyRules().noAnswerMessage) + u"\n需要的話，我可以先記下您的需求，請專人報價。");
    ASSERT_FALSE(r.outcome.quickReplies.isEmpty());
    EXPECT_EQ(r.outcome.quickReplies.first().label, QStringLiteral("我要詢價"));
    EXPECT_EQ(r.outcome.quickReplies.first().text, QStringLiteral("我要詢價"));
    ASSERT_GE(r.outcome.notes.size(), 2);
    EXPECT_TRUE(r.outcome.notes[r.outcome.notes.size() - 2].startsWith(u"防幻覺檢查："));
    ASSERT_EQ(store->openGapCount(), 1);
    EXPECT_EQ(store->openGaps().first().items.first().reason, QStringLiteral("提議留下需求請專人報價"));

    // A booking: the model sees the wish, the dialogue collects the date and a yes.
    queueIntent(QStringLiteral("booking"), 0.9);
    r = message(QStringLiteral("我要訂位"));
    EXPECT_EQ(r.outcome.kind, Kind::BookingStep);
    EXPECT_TRUE(store->bookingSession(customer).has_value());
    model->queueReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::errorReply(500, QStringLiteral("busy")));
    r = message(QStringLiteral("明天"));
    EXPECT_EQ(r.outcome.kind, Kind::BookingStep);
    r = message(QStringLiteral("是"));
    EXPECT_EQ(r.outcome.kind, Kind::BookingConfirmed);
    ASSERT_TRUE(r.outcome.bookingId.has_value());
    EXPECT_EQ(store->booking(*r.outcome.bookingId)->status, QStringLiteral("pending"));
    ASSERT_TRUE(waitUntil([&] { return bookings.size() == 1; }));
    EXPECT_FALSE(store->bookingSession(customer).has_value());

    // A second booking is left half-way.
    queueIntent(QStringLiteral("booking"), 0.9);
    EXPECT_EQ(message(QStringLiteral("我要訂位")).outcome.kind, Kind::BookingStep);
    EXPECT_EQ(message(QStringLiteral("取消預約")).outcome.kind, Kind::BookingCancelled);
    EXPECT_FALSE(store->bookingSession(customer).has_value());

    // A quote request opened by its trigger word, answered and submitted.
    r = message(QStringLiteral("我要詢價"));
    EXPECT_EQ(r.outcome.kind, Kind::QuoteStep);
    const QString need = settings->current().quote.fields.first().schemaName();
    queueExtraction({{need, QStringLiteral("尾牙餐會")}, {QStringLiteral("wantsCancel"), false}});
    EXPECT_EQ(message(QStringLiteral("尾牙餐會")).outcome.kind, Kind::QuoteStep);
    r = message(QStringLiteral("是"));
    EXPECT_EQ(r.outcome.kind, Kind::QuoteDone);
    ASSERT_TRUE(waitUntil([&] { return quotes.size() == 1; }));
    EXPECT_EQ(quotes[0].entries.value(0).value, QStringLiteral("尾牙餐會"));

    // And one the customer drops.
    EXPECT_EQ(message(QStringLiteral("我要詢價")).outcome.kind, Kind::QuoteStep);
    EXPECT_EQ(message(QStringLiteral("取消")).outcome.kind, Kind::QuoteCancelled);

    // A hand-off keyword hands the customer to staff, who then has the conversation.
    r = message(QStringLiteral("我想找專人"));
    EXPECT_EQ(r.outcome.kind, Kind::Handoff);
    EXPECT_TRUE(store->isInHumanMode(customer).valueOr(false));
    EXPECT_EQ(message(QStringLiteral("還在嗎")).outcome.kind, Kind::HumanMode);

    // Every answer went out with its own token, and everything was counted.
    const DailyStats stats = store->todayStats().value();
    EXPECT_EQ(stats.received, m_sent);
    EXPECT_EQ(stats.replied, m_sent - 1);
    EXPECT_EQ(stats.viaReply, m_sent - 1);
    EXPECT_EQ(stats.faqHits, 2);
    EXPECT_EQ(stats.generated, 1);
    EXPECT_EQ(stats.handoffs, 1);
    EXPECT_EQ(replies().size(), m_sent - 1);
    EXPECT_TRUE(pushes().isEmpty());
}

} // namespace
