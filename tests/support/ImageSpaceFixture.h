#pragma once

// The one account of `OneAccountFixture` with the image-hosting service played
// by a stand-in, `media`, that answers what each test scripts at `mediaPath`.
// Its credentials in the keyring are forgotten after the test.

#include "app/model/OneAccountFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace TestSupport {

class ImageSpaceFixture : public OneAccountFixture
{
protected:
    static inline const QString mediaPath = QStringLiteral("/v1/media");

    static QJsonObject object(const char *json) { return QJsonDocument::fromJson(json).object(); }

    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        media.setRequireAuthorization(false);
        Ostrel::GlobalSettings global = quietGlobal();
        global.imageHostingURL = media.apiUrl().toString() + mediaPath;
        startWithOneAccount(global);
        forgetCredentialsAfterwards(m_account.keychainPrefix());
    }

    // The image space's credential in the keyring, as enabling it leaves it.
    void pair()
    {
        ASSERT_TRUE(rt().keychain().set(QStringLiteral("cred-1"), Ostrel::KeychainStore::Key::MediaCredential).hasValue());
    }

    // The service's next answer to a request: 200 with that JSON.
    void answer(const char *json) { media.onNext("POST", mediaPath, StandInAnswer::json(200, object(json))); }

    // The image-hosting service.
    LineStandIn media;
};

} // namespace TestSupport
