#pragma once

// The pages of the main window. The string value is the case name, which is also
// how a page is named on the command line ("--open-window=usage") and in a request
// to show the window; any other text names no page.

#include "core/util/EnumStrings.h"

namespace OstrelApp {

enum class Page {
    Overview,
    Chat,
    Bookings,
    Quotes,
    Usage,
    Knowledge,
    RichMenu,
    Broadcast,
    Shop,
    Rules,
    Line,
    Forward,
    Accounts,
    System,
    Updates,
};

} // namespace OstrelApp

template<>
struct Ostrel::EnumStrings<OstrelApp::Page>
{
    static constexpr std::array table{
        EnumString{OstrelApp::Page::Overview, u"overview"},   EnumString{OstrelApp::Page::Chat, u"chat"},
        EnumString{OstrelApp::Page::Bookings, u"bookings"},   EnumString{OstrelApp::Page::Quotes, u"quotes"},
        EnumString{OstrelApp::Page::Usage, u"usage"},         EnumString{OstrelApp::Page::Knowledge, u"knowledge"},
        EnumString{OstrelApp::Page::RichMenu, u"richMenu"},   EnumString{OstrelApp::Page::Broadcast, u"broadcast"},
        EnumString{OstrelApp::Page::Shop, u"shop"},           EnumString{OstrelApp::Page::Rules, u"rules"},
        EnumString{OstrelApp::Page::Line, u"line"},           EnumString{OstrelApp::Page::Forward, u"forward"},
        EnumString{OstrelApp::Page::Accounts, u"accounts"},   EnumString{OstrelApp::Page::System, u"system"},
        EnumString{OstrelApp::Page::Updates, u"updates"},
    };
};
