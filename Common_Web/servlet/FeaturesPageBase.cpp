// FeaturesPageServlet: dispatch, write and tabs of the feature pages.
#include "FeaturesPageBase.h"

#include <cstring>
#include <string>

#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "pagelog.h"

namespace {

// Decides which requests a feature page answers and what follows a write. A request with a known
// "q" goes on to ConfigPageServlet; writing then runs storeValues() and passes its result to
// finishWrite(), the step that derived pages replace to restart the phone. The tab order comes
// from the two tables, which hold the same eleven pages.
const char* const kTabs[] = {"features-forward",    "features-general", "features-audio",     "features-intercom",
                             "features-transfer",   "features-callpickup", "features-remote", "features-phonelock",
                             "features-acd",        "features-sms",     "features-actionurl"};
const char* const kIntercomTabs[] = {"features-general",  "features-audio",     "features-forward",
                                     "features-intercom", "features-transfer",  "features-callpickup",
                                     "features-remote",   "features-phonelock", "features-acd",
                                     "features-sms",      "features-actionurl"};

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

}  // namespace

// Puts `own` first and skips it in the table: "features-audio" gives audio, forward, general,
// intercom and so on. A page missing from the table, such as "features-bluetooth", takes the first
// slot, so the bound on `at` drops the last tab, "features-actionurl".
FeatureTabs FeatureNavigation(const char* own) {
    const char* const* order = is(own, "features-intercom") ? kIntercomTabs : kTabs;
    FeatureTabs tabs{};
    std::size_t at = 0;
    tabs[at++] = own;
    for (std::size_t i = 0; i < tabs.size() && at < tabs.size(); ++i) {
        if (!is(order[i], own)) tabs[at++] = order[i];
    }
    return tabs;
}

void RequestReboot(HttpResponse* response, const char* page) {
    msgPostMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_SPHONE_REBOOT, 2, 0);
    const std::string notice = std::string("setInterval$") + page + "$Rebooting , please wait ...";
    response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", notice.c_str(), nullptr));
}

int FeaturesPageServlet::onRequest(HttpRequest* request, HttpResponse* response) {
    const char* operation = request->getParameter("q");
    bool known = is(operation, "load") || is(operation, "write");
    for (int i = 0; !known && i < page().moreOperations.count; ++i) known = is(operation, page().moreOperations.operations[i].name);
    if (known) return ConfigPageServlet::onRequest(request, response);
    response->setContextType("text/html");
    return 0;
}

int FeaturesPageServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // Calls the derived page's storeValues() where there is one; a positive result means that
    // something changed.
    const bool changed = storeValues(request, 0) > 0;
    return finishWrite(request, response, changed);
}

int FeaturesPageServlet::finishWrite(HttpRequest* request, HttpResponse* response, bool changed) {
    // Pages with Notice::Never either send their notices while storing or send none.
    if (m_notice == Notice::Always || (m_notice == Notice::OnChange && changed)) announceChange(page().area, 0);
    redirectToLoad(response, 0);
    return 1;
}
