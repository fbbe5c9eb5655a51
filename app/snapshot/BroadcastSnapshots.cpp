/*
 * Describes the showcase's broadcast images as suffix, size and factory. Three small functions
 * build the broadcasts in memory, and the editor factory turns one of them into an editor on the
 * current account and moves it to the wanted step. Nothing here saves these broadcasts. The
 * recipients sheet instead reads the broadcasts the model already holds, so that image depends on
 * a partly sent one having been seeded before.
 */
#include "app/snapshot/BroadcastSnapshots.h"

#include "app/pages/Broadcast/BroadcastEditor.h"
#include "app/pages/Broadcast/BroadcastRecipientsSheet.h"

namespace OstrelApp::SnapshotRenderer {

using namespace Ostrel;
using Step = BroadcastEditor::Step;

namespace {

constexpr QSize editorSize(980, 760);

// A: this month's new product to the customers active in the last 90 days,
// with the menu deck.
Broadcast listBroadcast(bool ordered)
{
    Broadcast b = Broadcast::named(QStringLiteral("本月新品通知"));
    b.content.text = BroadcastContent::namePlaceholder + QStringLiteral("您好！本月新品山嵐拿鐵上市，憑此訊息第二杯半價。");
    b.content.deckId = QStringLiteral("menu01");
    b.target = BroadcastTarget::List;
    b.filter.activeWithinDays = 90;
    // Without the flag the policy stays at its default; the quota and send images of this
    // broadcast ask for the ordered one, the content and audience images do not.
    if (ordered)
        b.shortage = ShortagePolicy::Ordered;
    return b;
}

// B: the anniversary sale to every friend.
Broadcast allFriendsBroadcast()
{
    // Sets no target, so this broadcast relies on the default one being all friends.
    Broadcast b = Broadcast::named(QStringLiteral("週年慶"));
    b.content.text = QStringLiteral("山嵐咖啡五週年，本週末全品項八折，歡迎來店！");
    return b;
}

// C: an offer to women customers of 20 to 39 in Taipei and New Taipei.
Broadcast attributeBroadcast()
{
    Broadcast b = Broadcast::named(QStringLiteral("女性顧客限定"));
    b.content.text = QStringLiteral("女性顧客限定：本週下午茶套餐九折。");
    b.target = BroadcastTarget::Attributes;
    b.attributes.genders = {QStringLiteral("female")};
    b.attributes.ageFrom = 20;
    b.attributes.ageTo = 40;
    b.attributes.areas = {QStringLiteral("tw_01"), QStringLiteral("tw_02")};
    return b;
}

// make is a plain function pointer, so the lambdas passed for it must capture nothing. It is
// called inside the factory, which gives each widget a newly built broadcast instead of one shared
// copy.
SnapshotImage editorImage(const QString &suffix, QSize size, Broadcast (*make)(), Step step)
{
    return {suffix, size, [make, step](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                auto editor = std::make_unique<BroadcastEditor>(model, model.current().accountId(), make(),
                                                                Step::Content);
                // Shown at the step as the user would reach it, gates or not.
                editor->showStepForSnapshot(step);
                return editor;
            }};
}

} // namespace

QList<SnapshotImage> broadcastShowcaseImages()
{
    QList<SnapshotImage> images{
        editorImage(QStringLiteral("-broadcast-content.png"), editorSize, [] { return listBroadcast(false); }, Step::Content),
        editorImage(QStringLiteral("-broadcast-audience.png"), editorSize, [] { return listBroadcast(false); }, Step::Audience),
        editorImage(QStringLiteral("-broadcast-allfriends.png"), editorSize, allFriendsBroadcast, Step::Audience),
        editorImage(QStringLiteral("-broadcast-quota-allfriends.png"), editorSize, allFriendsBroadcast, Step::Quota),
        editorImage(QStringLiteral("-broadcast-attributes.png"), QSize(980, 980), attributeBroadcast, Step::Audience),
        editorImage(QStringLiteral("-broadcast-attributes-quota.png"), editorSize, attributeBroadcast, Step::Quota),
        editorImage(QStringLiteral("-broadcast-quota.png"), editorSize, [] { return listBroadcast(true); }, Step::Quota),
        editorImage(QStringLiteral("-broadcast-send.png"), editorSize, [] { return listBroadcast(true); }, Step::Send),
    };
    images.append({QStringLiteral("-broadcast-recipients.png"), QSize(560, 620),
                   [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                       for (const Broadcast &b : model.current().broadcasts()) {
                           if (b.status == BroadcastStatus::Partial)
                               return std::make_unique<BroadcastRecipientsSheet>(model, model.current().accountId(), b);
                       }
                       // Without a partly sent broadcast there is no sheet to show, so whoever
                       // calls this factory has to accept a null widget.
                       return nullptr;
                   }});
    return images;
}

} // namespace OstrelApp::SnapshotRenderer
