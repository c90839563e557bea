#pragma once
// The feature pages ("features-*"): key-table pages whose "q" other than their own operations
// gives an empty page (no status), whose show-level text starts with the feature tabs (the
// page's own first), and whose write stores the posted keys unless a call is in progress, tells
// whom the page tells (never, on a change, or always) and sends the browser back to the page.
#include <array>

#include "ConfigPageServlet.h"

class FeaturesPageServlet : public ConfigPageServlet {
public:
    // When a write announces BROAD_MSG_CONFIG_CHANGE of the page's area.
    enum class Notice { Never, OnChange, Always };

    FeaturesPageServlet(const Page& page, Notice notice) : ConfigPageServlet(page), m_notice(notice) {}

    int onRequest(HttpRequest* request, HttpResponse* response) override;
    int writeConfig(HttpRequest* request, HttpResponse* response) override;

protected:
    // What follows the store: the page's notice, then the redirect.
    virtual int finishWrite(HttpRequest* request, HttpResponse* response, bool changed);

private:
    Notice m_notice;
};

// The feature tabs of a page's show-level text: its own first, then the others in the tabs'
// order (the intercom page puts "features-general" and "features-audio" before "features-forward").
using FeatureTabs = std::array<const char*, 11>;
FeatureTabs FeatureNavigation(const char* own);

// Shows the notice that the phone restarts and asks the phone application to restart (wParam 2).
void RequestReboot(HttpResponse* response, const char* page);
