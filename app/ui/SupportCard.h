#pragma once

// The "about" card of the system page: the version, a short note, links to the
// maker's video channel and web page, the maker's LINE Official Account and the
// support e-mail address with a copy button ("已複製" for 1.6 s).

#include "app/ui/Card.h"

#include <chrono>

namespace OstrelApp {

class KitButton;

class SupportCard : public Card
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds copiedDuration{1600};

    explicit SupportCard(QWidget *parent = nullptr);

    bool isCopied() const { return m_copied; }
    KitButton *youtubeButton() const { return m_youtube; }
    KitButton *websiteButton() const { return m_website; }
    KitButton *addFriendButton() const { return m_addFriend; }
    KitButton *copyButton() const { return m_copy; }

private:
    void setCopied(bool copied);

    bool m_copied = false;
    KitButton *m_youtube;
    KitButton *m_website;
    KitButton *m_addFriend;
    KitButton *m_copy;
};

} // namespace OstrelApp
