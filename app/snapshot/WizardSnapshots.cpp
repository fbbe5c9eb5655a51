#include "app/snapshot/WizardSnapshots.h"

#include "app/wizard/SetupWizardView.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "core/errors/ErrorText.h"
#include "core/line/LineAPIError.h"
#include "core/processor/ProcessedRecord.h"

namespace OstrelApp::SnapshotRenderer {

namespace {

std::unique_ptr<SetupWizardView> wizardAt(AppModel &model, int step, SetupWizardView::Answers answers = {})
{
    auto wizard = std::make_unique<SetupWizardView>(model, step, answers);
    wizard->setWindowFlags(Qt::Widget);
    return wizard;
}

Ostrel::ProcessedRecord demoRecord()
{
    Ostrel::ProcessedRecord record;
    record.userId = QStringLiteral("U4af4980629a0f9c1b2e3d4c5b6a79801");
    record.question = QStringLiteral("請問你們週末有營業嗎？下午三點左右想帶兩個小朋友過去，需要先訂位嗎？");
    record.outcome.kind = Ostrel::ProcessingOutcome::Kind::Faq;
    record.outcome.replyText = QStringLiteral("週末照常營業，時間是 9:00–20:00（週一公休）。兩大兩小不用訂位，"
                                              "現場候位通常十分鐘內；店內有兒童椅，歡迎光臨！");
    record.outcome.elapsed = 0.42;
    record.deliveredVia = Ostrel::DeliveryRoute::Reply;
    record.date = QDateTime::currentDateTimeUtc();
    return record;
}

// The verification's card lies below the fold: scrolled into view once laid out.
void scrollToEnd(SetupWizardView &wizard)
{
    QPointer<QScrollArea> area(wizard.scrollArea());
    QTimer::singleShot(150, area, [area] {
        if (area)
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    });
}

} // namespace

QList<SnapshotImage> wizardImages()
{
    const QSize size(SetupWizardView::sheetWidth, SetupWizardView::sheetHeight);
    return {
        {QStringLiteral("-setup-precheck.png"), size,
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // One unsure answer opens its instructions and the hint below.
             return wizardAt(model, 0, {true, std::nullopt, false});
         }},
        {QStringLiteral("-setup-environment.png"), size,
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> { return wizardAt(model, 1); }},
        {QStringLiteral("-setup-credentials.png"), size,
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // A token LINE refused: the line in red, the next button held back.
             auto wizard = wizardAt(model, 2);
             wizard->update([](WizardState &s) {
                 s.secret = QStringLiteral("0123456789abcdef0123456789abcdef");
                 s.token = QStringLiteral("not-a-valid-token");
                 s.credentialMessage = std::pair{QStringLiteral("驗證失敗：") + Ostrel::ErrorText::line(Ostrel::LineAPIError{401, QStringLiteral("Authentication failed. Confirm that the access token in the authorization header is valid."), QString()}), false};
             });
             return wizard;
         }},
        {QStringLiteral("-setup-console.png"), size,
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             model.showDemoVerification(demoRecord());
             auto wizard = wizardAt(model, 4);
             wizard->update([](WizardState &s) { s.doubleReplyAnswer = false; });
             scrollToEnd(*wizard);
             return wizard;
         },
         [](AppModel &model) { model.stopVerification(); }},
        {QStringLiteral("-setup-live-test.png"), size,
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // From the top: the step's title stays whole above the result.
             model.showDemoVerification(demoRecord());
             return wizardAt(model, 6);
         },
         [](AppModel &model) { model.stopVerification(); }},
    };
}

} // namespace OstrelApp::SnapshotRenderer
