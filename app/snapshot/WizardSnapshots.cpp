#include "app/snapshot/WizardSnapshots.h"

#include "app/snapshot/DemoContent.h"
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

// What the live test caught: the main customer asking for the opening hours,
// answered from the FAQ.
Ostrel::ProcessedRecord demoRecord()
{
    Ostrel::ProcessedRecord record;
    record.userId = customer1;
    record.question = QStringLiteral("請問你們營業時間是幾點到幾點？週末也有開嗎？");
    record.outcome.kind = Ostrel::ProcessingOutcome::Kind::Faq;
    record.outcome.replyText = QStringLiteral("週二至週五 9:00–18:00，週六、週日 10:00–20:00，週一公休。歡迎光臨！");
    record.outcome.source = QStringLiteral("faq:1");
    record.outcome.elapsed = 0.4;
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
    struct Row
    {
        int step;
        SetupWizardView::Answers answers;
    };
    // The first step with the first two of its questions answered.
    const Row rows[] = {
        {0, {true, false, std::nullopt}}, {1, {}}, {2, {}}, {4, {}}, {SetupWizardView::liveTestStep, {}},
    };
    QList<SnapshotImage> images;
    for (const Row &row : rows) {
        SnapshotImage image{QString(), size,
                            [row](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                                model.setNotificationStatus(Ostrel::Notifier::Status::Authorized);
                                if (row.step == SetupWizardView::liveTestStep)
                                    model.showDemoVerification(demoRecord());
                                else
                                    model.stopVerification();
                                return wizardAt(model, row.step, row.answers);
                            }};
        image.fileName = QStringLiteral("wizard-step") + QString::number(row.step) + QStringLiteral(".png");
        images << image;
    }
    images.last().after = [](AppModel &model) { model.stopVerification(); };
    return images;
}

QList<SnapshotImage> wizardExtras()
{
    const QSize size(SetupWizardView::sheetWidth, SetupWizardView::sheetHeight);
    return {
        {QStringLiteral("-setup-credentials-refused.png"), size,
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
        {QStringLiteral("-setup-console-verified.png"), size,
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             model.showDemoVerification(demoRecord());
             auto wizard = wizardAt(model, 4);
             wizard->update([](WizardState &s) { s.doubleReplyAnswer = false; });
             scrollToEnd(*wizard);
             return wizard;
         },
         [](AppModel &model) { model.stopVerification(); }},
    };
}

} // namespace OstrelApp::SnapshotRenderer
