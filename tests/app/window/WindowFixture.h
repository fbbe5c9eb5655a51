#pragma once

// A model of screenshot mode seeded with the demonstration shop (three accounts,
// conversations, hand-offs, counters), for the tests of the window and the
// tray's panel, with helpers that let its once-per-turn announcements arrive.

#include "app/model/AccountRuntime.h"
#include "app/model/Settled.h"
#include "app/model/AppModel.h"
#include "app/snapshot/DemoShop.h"
#include "core/platform/KeychainStore.h"
#include "core/store/ConversationMessage.h"
#include "core/store/KnowledgeStore.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace TestSupport {

class WindowFixture : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        Ostrel::KeychainStore::keepInProcessOnly();
        OstrelApp::AppModelOptions options;
        options.snapshotMode = true;
        m_model = std::make_unique<OstrelApp::AppModel>(options);
        OstrelApp::SnapshotRenderer::seed(*m_model);
        settle();
    }
    void TearDown() override
    {
        m_model.reset();
        TempHome::TearDown();
    }

    OstrelApp::AppModel &model() { return *m_model; }
    OstrelApp::AccountRuntime &account(int index) { return *m_model->runtimes().at(index); }

    // The model's and the runtimes' announcements go out, and widgets that were
    // replaced are deleted.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // An unsaved edit of the current account's settings, as the save bar shows it.
    void editSettings()
    {
        Ostrel::AppSettings edited = m_model->settings();
        edited.shop.extra = QStringLiteral("週一公休");
        m_model->setSettings(edited);
        settle();
        ASSERT_TRUE(m_model->isSettingsDirty());
    }

    // A customer's message that waits for an answer, in the account's store.
    void customerWrites(OstrelApp::AccountRuntime &rt, const QString &userId, const QString &text)
    {
        ASSERT_TRUE(rt.store()->appendMessage(userId, Ostrel::ConversationMessage::roleUser, text,
                                              QStringLiteral("ai")).hasValue());
        rt.reloadConversations();
        EXPECT_TRUE(TestSupport::settled(rt));
        settle();
    }

    std::unique_ptr<OstrelApp::AppModel> m_model;
};

} // namespace TestSupport
