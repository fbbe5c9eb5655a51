#pragma once

// A real model on a throw-away support folder for the settings pages: the
// page under test shown and laid out, the save bar pressed as a user does, and
// the account's settings file read back from disk after every save.

#include "app/ui/KitButton.h"
#include "app/ui/PageScaffold.h"
#include "app/ui/SaveBar.h"
#include "core/settings/SettingsStore.h"

#include "../model/ModelFixture.h"

#include <QFile>
#include <QTest>

namespace PagesTest {

class SettingsPageFixture : public TestSupport::ModelFixture
{
protected:
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    static void showPage(QWidget &page, QSize size = QSize(1000, 900))
    {
        page.resize(size);
        page.show();
        settle();
    }

    // What the account's settings file holds now (a fresh read of the file).
    static Ostrel::AppSettings stored(const QString &accountId)
    {
        return Ostrel::SettingsStore(settingsPath(accountId)).current();
    }
    static QString settingsPath(const QString &accountId)
    {
        return Ostrel::AppPaths::accountDirectory(accountId) + QStringLiteral("/settings.json");
    }

    // Presses the save bar's button, which must be on screen, and waits for the
    // save, which writes off the GUI thread.
    void pressSave(OstrelApp::PageScaffold &page)
    {
        settle();
        ASSERT_TRUE(page.isSaveBarShown()) << "the save bar offers the edits";
        QTest::mouseClick(page.saveBar()->saveButton(), Qt::LeftButton);
        if (hasModel()) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return model().writesInFlight() == 0; }, 15000))
                << "the save did not end";
        }
        settle();
    }
    static void pressRevert(OstrelApp::PageScaffold &page)
    {
        settle();
        ASSERT_TRUE(page.isSaveBarShown()) << "the save bar offers the edits";
        QTest::mouseClick(page.saveBar()->revertButton(), Qt::LeftButton);
        settle();
    }
};

} // namespace PagesTest
