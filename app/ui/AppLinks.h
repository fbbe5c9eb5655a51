#pragma once

// The maker's support addresses and the application's version. The addresses
// are build settings (CMake cache variables VORSK_SUPPORT_*, with defaults of
// ours, secure web addresses only); the version is the build's project version.

#include <QString>
#include <QUrl>

#include <functional>

namespace OstrelApp::AppLinks {

// The maker's video channel.
QUrl youtube();
// The product's web page with instructions.
QUrl website();
// The add-friend address of the maker's LINE Official Account.
QUrl lineOA();
// The maker's LINE Official Account ID, with its leading at sign.
QString lineOAId();
// The maker's support e-mail address.
QString supportEmail();
// The application's version; "0.1.0" when the build named none.
QString version();

// Opens an address in the desktop's default handler; the result is not looked at.
void open(const QUrl &url);
// Replaces the opener (tests); none restores the desktop's.
void setOpener(std::function<void(const QUrl &)> opener);

} // namespace OstrelApp::AppLinks
