// SettingsRingServlet: the Alert-Info rows and their ring numbers.
#include "SettingsRingServlet.h"

#include <cstring>
#include <list>
#include <string>

#include "WebMedia.h"
#include "knobstore.h"

namespace {

// Pairs ten stored texts with ring numbers and shows them as rows of a web page. The constructor
// hands the base servlet the page's keys and message area, and onRequest lets just "load" and
// "write" through to it. addPageVariables builds the rows from the configuration; storeValues
// writes the posted rows back under the same row_key names. Rings are stored by position in the
// list from GetNumberedRingTones, so a stored number has meaning only against that list's order.
constexpr WPARAM ST_RING = 57;
constexpr int kRows = 10;

const char* const kNavigation[] = {"settings-ring",   "settings-preference", "settings-datetime", "settings-upgrade",
                                   "settings-autop",  "settings-config",     "settings-dialplan", "settings-voice",
                                   "settings-tones",  "settings-softkey",    "settings-tr069"};
const char* const kItems[] = {"PhonePersonalRing"};

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

// Keys count rows from 0 while the page counts from 1: the row shown as 1 is stored in
// "AlertInfo0Text" and "AlertInfo0Ringer".
std::string row_key(int row, const char* part) { return "AlertInfo" + std::to_string(row) + part; }

// The 0-based position of the first entry equal to name; -1 when it is absent or null.
int GetIndexByName(const std::list<std::string>& list, const char* name) {
    if (name == nullptr) return -1;
    int index = 0;
    for (const std::string& entry : list) {
        if (entry == name) return index;
        ++index;
    }
    return -1;
}

// The i-th of a parameter's values, null when fewer were posted.
const char* nth_value(const char** values, int i) {
    if (values == nullptr) return nullptr;
    // The array carries no count and ends with a null pointer, so each entry before i is tested
    // first. With two values posted, i = 5 stops at values[2] instead of reading past the end.
    for (int at = 0; at < i; ++at) {
        if (values[at] == nullptr) return nullptr;
    }
    return values[i];
}

}  // namespace

SettingsRingServlet::SettingsRingServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "settings-ring";
    page.logName = "SettingsRingServlet";
    page.navigationKeys = tableOf(kNavigation);
    page.itemKeys = tableOf(kItems);
    page.area = ST_RING;
    page.tr069 = true;
    return page;
}()) {}

int SettingsRingServlet::onRequest(HttpRequest* request, HttpResponse* response) {
    const char* operation = request->getParameter("q");
    if (is(operation, "load") || is(operation, "write")) return ConfigPageServlet::onRequest(request, response);
    response->setContextType("text/html");
    return 0;
}

TMPL_varlist* SettingsRingServlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    TMPL_loop* rows = nullptr;
    for (int row = 0; row < kRows; ++row) {
        // The result of the read is not checked, so the empty start value is what the row shows
        // when nothing is filled in.
        char text[kConfigValueSize] = "";
        readConfigOperate(FILETYPE_PHONE, row_key(row, "Text").c_str(), text, 0);
        const std::string ringer = configParser_GetConfigString(row_key(row, "Ringer"));
        TMPL_varlist* vars = TMPL_add_var(nullptr, "row", std::to_string(row + 1).c_str(), "Text", text, nullptr);
        vars = TMPL_add_loop(vars, "ringTypeLoop", GetRingToneLoop(ringer.c_str(), RING_OPERATOR_PHONE_NUMBER, false));
        rows = TMPL_add_varlist(rows, vars);
    }
    return TMPL_add_loop(list, "TRLoop", rows);
}

int SettingsRingServlet::storeValues(HttpRequest* request, int account) {
    const char** texts = request->getParameterValues("Text");
    const char** ringers = request->getParameterValues("Ringer");
    // Fetched once, so that the ten rows are numbered against the same list.
    const std::list<std::string> rings = GetNumberedRingTones();
    int changed = 0;
    for (int row = 0; row < kRows; ++row) {
        // A row without a posted text keeps its stored one; an empty posted text is not null and
        // is written.
        if (const char* text = nth_value(texts, row)) {
            if (writeConfigOperate(FILETYPE_PHONE, row_key(row, "Text").c_str(), text, 0) > 0) changed = 1;
        }
        // Unlike the text, the ring is written for every row: a missing or unknown name gives -1,
        // which is stored as 0.
        const int index = GetIndexByName(rings, nth_value(ringers, row));
        const std::string number = std::to_string(index < 0 ? 0 : index);
        if (writeConfigOperate(FILETYPE_PHONE, row_key(row, "Ringer").c_str(), number.c_str(), 0) > 0) changed = 1;
    }
    return changed;
}

extern "C" HttpServlet* createSettingsRingServlet() { return new SettingsRingServlet(); }
