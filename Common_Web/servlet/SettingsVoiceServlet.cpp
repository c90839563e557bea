// SettingsVoiceServlet: the voice keys and the jitter-buffer type.
#include "SettingsVoiceServlet.h"

#include <cstring>

#include "WebPageHelpers.h"
#include "pagelog.h"

namespace {

// Serves the voice settings by giving the base page class tables of configuration keys and
// overriding two steps. A load runs wholly in the base class, while a write comes back to
// writeConfig here, which stores the values, broadcasts the change and redirects, in that order.
constexpr WPARAM ST_VOICE = 17;

const char* const kLoad[] = {"VPMECHO", "VPMVAD", "VPMCNG", "JitterAdaptive", "JitterMin", "JitterMax", "JitterNominal"};
// JitterAdaptive is loaded but missing here because writeConfig stores it itself, from a parameter
// with another name.
const char* const kWrite[] = {"VPMECHO", "VPMVAD", "VPMCNG", "JitterMin", "JitterMax", "JitterNominal"};
const char* const kNavigation[] = {"settings-voice",  "settings-preference", "settings-datetime", "settings-upgrade",
                                   "settings-autop",  "settings-config",     "settings-dialplan", "settings-ring",
                                   "settings-tones",  "settings-softkey",    "settings-tr069"};
const char* const kItems[] = {"PhoneEchoCancellation", "PhoneJitterBuffer"};

// The null test lets a request without the parameter compare as false instead of reaching strcmp.
bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

}  // namespace

SettingsVoiceServlet::SettingsVoiceServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "settings-voice";
    page.logName = "SettingsVoiceServlet";
    page.loadKeys = tableOf(kLoad);
    page.writeKeys = tableOf(kWrite);
    page.navigationKeys = tableOf(kNavigation);
    page.itemKeys = tableOf(kItems);
    page.area = ST_VOICE;
    page.tr069 = true;
    return page;
}()) {}

int SettingsVoiceServlet::onRequest(HttpRequest* request, HttpResponse* response) {
    const char* operation = request->getParameter("q");
    if (is(operation, "load") || is(operation, "write")) return ConfigPageServlet::onRequest(request, response);
    response->setContextType("text/html");
    return 0;
}

int SettingsVoiceServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    // This test comes first so that a phone in a call returns with no setting changed.
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // The table's keys are stored before JitterType is looked up, so they stay stored even when
    // the method then returns 0.
    storeValues(request, 0);
    const char* type = request->getParameter("JitterType");
    if (type == nullptr) {
        WebDebug::warn("SettingsVoiceServlet::writeConfig() para error");
        return 0;
    }
    writeConfigOperate(FILETYPE_PHONE, "JitterAdaptive", type, 0);
    announceChange(ST_VOICE, 0);
    redirectToLoad(response, 0);
    return 1;
}

extern "C" HttpServlet* createSettingsVoiceServlet() { return new SettingsVoiceServlet(); }
