// SettingsTonesServlet: the tone keys and the country choice.
#include "SettingsTonesServlet.h"

#include <cstdio>
#include <string>

#include "WebPageHelpers.h"
#include "ini_text.h"
#include "knobstore.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Offers the tone settings and a list of countries taken from the sections of an INI file. The
// base servlet loads and stores the keys in kKeys, "ToneCountry" among them, so just the choice
// list is built here. For it addPageVariables reads the file up to a byte limit, parses it and
// turns each named section into an option, marking the one that equals the configured country.
constexpr WPARAM ST_TONES = 12;
constexpr const char* kCountryFile = "/config/tone/CptToneCountry.cfg";
constexpr const char* kCustom = "Custom";
constexpr std::size_t kCountryLength = 31;    // of the configured country
constexpr std::size_t kNameLength = 63;       // of a country of the file
constexpr std::size_t kFileLimit = 1 << 20;   // bytes of the country file read
constexpr int kCountryLimit = 512;            // countries offered

const char* const kKeys[] = {"ToneDial",  "ToneRing",   "ToneBusy",    "ToneCongestion", "ToneCallwaiting", "ToneDialrecall",
                             "ToneRecord", "ToneInfo",  "ToneStutter", "ToneMessage",    "ToneAutoanswer",  "ToneCountry"};
const char* const kNavigation[] = {"settings-tones",  "settings-preference", "settings-datetime", "settings-upgrade",
                                   "settings-autop",  "settings-config",     "settings-dialplan", "settings-voice",
                                   "settings-ring",   "settings-softkey",    "settings-tr069"};
const char* const kItems[] = {"PhoneToneItems"};

std::string read_country_file() {
    std::string text;
    // A file that cannot be opened gives an empty text, so the page still appears, with "Custom"
    // as its one choice.
    FILE* file = rootfs_fopen(kCountryFile, "r");
    if (file == nullptr) {
        WebDebug::warn("SettingsTonesServlet: %s cannot be read", kCountryFile);
        return text;
    }
    char buffer[4096];
    std::size_t read = 0;
    while (text.size() < kFileLimit && (read = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, read);
    std::fclose(file);
    // The size is tested before each block, not after, so the last block can carry the text past
    // the limit by less than 4096 bytes; the surplus is cut here.
    if (text.size() > kFileLimit) text.resize(kFileLimit);
    return text;
}

void add_country(TMPL_loop*& loop, std::string name, const std::string& current) {
    // Compared before the name is escaped, because the configured value is unescaped. The name is
    // taken by value so that escaping does not touch the caller's text.
    const char* selected = name == current ? "true" : "false";
    ReplaceSpecailStrs(name);
    loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selValue", name.c_str(), "selName", name.c_str(), "selected",
                                               selected, nullptr));
}

}  // namespace

SettingsTonesServlet::SettingsTonesServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "settings-tones";
    page.logName = "SettingsTonesServlet";
    // The same table serves loading and writing, so a key added to kKeys is both shown and stored.
    page.loadKeys = tableOf(kKeys);
    page.writeKeys = tableOf(kKeys);
    page.navigationKeys = tableOf(kNavigation);
    page.itemKeys = tableOf(kItems);
    page.area = ST_TONES;
    page.tr069 = true;
    return page;
}()) {}

TMPL_varlist* SettingsTonesServlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    const std::string current = std::string(configParser_GetConfigString("ToneCountry")).substr(0, kCountryLength);
    TMPL_loop* loop = nullptr;
    // Added ahead of the file's countries, so it comes first and does not count towards
    // kCountryLimit.
    add_country(loop, kCustom, current);
    const ini_text::Document countries = ini_text::parse(read_country_file());
    int offered = 0;
    for (const ini_text::Section& section : countries.sections) {
        // Keys before the first section belong to no country.
        if (section.name.empty()) continue;
        // Counts named sections only: the 512th is still offered, and the 513th ends the loop.
        if (++offered > kCountryLimit) break;
        add_country(loop, section.name.substr(0, kNameLength), current);
    }
    return TMPL_add_loop(list, "countryLoop", loop);
}

extern "C" HttpServlet* createSettingsTonesServlet() { return new SettingsTonesServlet(); }
