// The page plug-in's test root and answer helpers.
#include "servlet_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ctemplate.h"
#include "filePassword.h"
#include "knobstore.h"
#include "rootfs.h"
#include "support/files.h"
#include "support/web_test_pages.h"

namespace servlettest {

namespace {

namespace fs = std::filesystem;

// The test pages' templates: every variable in an element of its own.
constexpr const char* kTestKeysTemplate =
    "<!DOCTYPE html><html><head><title>test keys</title></head><body>"
    "<p id=\"values\">AreaCode=<TMPL_VAR AreaCode>|MinLen=<TMPL_VAR AreaCodeMinLen>|MaxLen=<TMPL_VAR "
    "AreaCodeMaxLen>|Account=<TMPL_VAR AreaCodeAccount></p>"
    "<p id=\"level\"><TMPL_VAR ShowLevel></p><p id=\"identity\"><TMPL_VAR Identity></p>"
    "<p id=\"devtypeInfo\"><TMPL_VAR devtypeInfo></p><p id=\"tr069\"><TMPL_VAR supportTR069></p>"
    "<p id=\"devtype\"><TMPL_VAR devtype></p><p id=\"local\"><TMPL_VAR local></p>"
    "<form id=\"keys\" method=\"post\" action=\"/servlet?p=test-keys&amp;q=write\">"
    "<input id=\"AreaCode\" name=\"AreaCode\" value=\"<TMPL_VAR AreaCode>\">"
    "<button type=\"submit\" id=\"store\">Store</button></form></body></html>";
// Both values share one element, so element_text() with the id "status" returns them as one string
// to compare.
constexpr const char* kStatusTemplate =
    "<!DOCTYPE html><html><head><title>status</title></head><body>"
    "<p id=\"status\">AreaCode=<TMPL_VAR AreaCode> Identity=<TMPL_VAR Identity></p></body></html>";

}  // namespace

// The first string of a servlet entry is the "p" value of a request, as in "/servlet?p=status",
// and the second is the name of the factory that makes the page. The names are plain strings that
// the compiler does not check, so a renamed factory must be renamed here too. The map names the
// plug-in by kPagesInRoot, the same path prepare_root() copies it to.
std::string test_pages_map() {
    return support::plugin_map({support::listener_entry("createLoginListener"),
                                support::servlet_entry("test-keys", "createTestKeysServlet"),
                                support::servlet_entry("status", "createTestStatusServlet"),
                                support::servlet_entry("login", "createLoginServlet"),
                                support::servlet_entry("account-register", "createAccountRegisterServlet"),
                                support::servlet_entry("account-basic", "createAccountBasicServlet"),
                                support::servlet_entry("account-adv", "createAccountAdvServlet"),
                                support::servlet_entry("account-codec", "createAccountCodecServlet"),
                                support::servlet_entry("dsskey", "createDssKeyServlet"),
                                support::servlet_entry("settings-softkey", "createSettingsSoftkeyServlet"),
                                support::servlet_entry("settings-dialnow", "createSettingsDialnowServlet"),
                                support::servlet_entry("settings-dialplan", "createSettingsDialplanServlet"),
                                support::servlet_entry("network", "createNetworkServlet"),
                                support::servlet_entry("network-pcport", "createNetworkPCPortServlet"),
                                support::servlet_entry("network-adv", "createNetworkAdvServlet"),
                                support::servlet_entry("security", "createSecurityServlet"),
                                support::servlet_entry("server-cert", "createServerCertServlet"),
                                support::servlet_entry("trusted-cert", "createTrustedCertServlet"),
                                support::servlet_entry("settings-datetime", "createSettingsDateTimeServlet"),
                                support::servlet_entry("settings-config", "createSettingsConfigServlet"),
                                support::servlet_entry("contacts-favorite", "createContactsFavoriteServlet"),
                                support::servlet_entry("contacts-preview", "createContactsFileOperatorServlet"),
                                support::servlet_entry("settings-upgrade", "createSettingsUpgradeServlet"),
                                support::servlet_entry("settings-areacode", "createSettingsAreacodeServlet"),
                                support::servlet_entry("settings-tones", "createSettingsTonesServlet"),
                                support::servlet_entry("settings-tr069", "createSettingTr069Servlet"),
                                support::servlet_entry("settings-voice", "createSettingsVoiceServlet"),
                                support::servlet_entry("settings-preference", "createSettingsPreferenceServlet"),
                                support::servlet_entry("settings-ring", "createSettingsRingServlet"),
                                support::servlet_entry("features-acd", "createFeaturesACDServlet"),
                                support::servlet_entry("features-actionurl", "createFeaturesActionurlServlet"),
                                support::servlet_entry("features-audio", "createFeaturesAudioServlet"),
                                support::servlet_entry("features-bluetooth", "createFeaturesBluetoothServlet"),
                                support::servlet_entry("features-callpickup", "createFeaturesCallpickupServlet"),
                                support::servlet_entry("features-intercom", "createFeaturesIntercomServlet"),
                                support::servlet_entry("features-transfer", "createFeaturesTransferServlet"),
                                support::servlet_entry("features-forward", "createFeaturesForwardServlet"),
                                support::servlet_entry("features-general", "createFeaturesGeneralServlet")},
                               kPagesInRoot);
}

// Fills the root in layers: the plug-in and its map, the demo files, the path settings, then the
// test's own templates and users. Later steps overwrite what earlier ones left, so their order
// decides which file wins.
void prepare_root(const support::PhoneRoot& root) {
    const fs::path pages = root.path(kPagesInRoot);
    fs::create_directories(pages.parent_path());
    fs::copy_file(WEBSERVLETS_TEST_PAGES, pages, fs::copy_options::overwrite_existing);
    support::write_plugin_map(root, test_pages_map());
    // The loops copy one level only: the demo folders must hold plain files, since copy_file
    // throws on a folder. It also creates no folders, so the template folder must exist by now,
    // while those for the scripts and /sbin are made just before their loops.
    for (const auto& entry : fs::directory_iterator(DEMO_TEMPLATES)) {
        fs::copy_file(entry.path(), root.path("/phone/www/WEB-INFO/template/") + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    }
    fs::create_directories(root.path("/phone/scripts"));
    for (const auto& entry : fs::directory_iterator(DEMO_SCRIPTS)) {
        fs::copy_file(entry.path(), root.path("/phone/scripts/") + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    }
    // The listings' stand-ins of the demo root, and the system's tar under its logical path.
    fs::create_directories(root.path("/sbin"));
    for (const auto& entry : fs::directory_iterator(DEMO_SBIN)) {
        fs::copy_file(entry.path(), root.path("/sbin/") + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    }
    // The reload has to follow the write, so that "/bin/tar" leads to the host's tar from here on.
    root.write("/etc/platform.ini", std::string("[paths]\n/bin/tar = ") + SYSTEM_TAR + "\n");
    rootfs_reload();
    // Written after the demo templates, so these two replace demo files of the same name.
    root.write("/phone/www/WEB-INFO/template/test-keys.htm", kTestKeysTemplate);
    root.write("/phone/www/WEB-INFO/template/status.htm", kStatusTemplate);
    root.write("/phone/www/htdocs/language/English.js", "");

    filePassword users(kPasswordFile);
    // The order of this list becomes the order of lines in the file, and the security page's user
    // list shows it: admin, var, user, guest.
    for (const WebUser& user : {kAdmin, kVar, kUser, kGuest}) users.SetUserPassword(user.name, user.password);
    users.SaveToFile(kPasswordFile);
    configParser_SetConfigString("ServerLogLevel", "6");
}

// An account that no test has set answers -1, the same as an account number out of range.
AccountStates::AccountStates() {
    for (auto& state : states_) state = -1;
}

// A bad number throws instead of being ignored: at() rejects one past the end, and a negative one
// becomes a huge index in the cast.
void AccountStates::set(int account, LRESULT state) { states_.at(static_cast<std::size_t>(account)) = state; }

void AccountStates::answerFor(support::QueueStub& phone) {
    // The handler reads the states through this object at the time of each query, so a set() after
    // the registration changes the next answer. The states are atomic because a test may set one
    // while the stub is answering.
    phone.answer(kAccountState, [this](const support::QueueMessage& message, int) -> LRESULT {
        const auto account = static_cast<std::size_t>(message.wparam);
        // The range is checked before the index is used, so a query for an unknown account gets -1
        // instead of an exception.
        return message.wparam >= 0 && account < states_.size() ? states_[account].load() : -1;
    });
}

std::string header_value(const std::string& answer, const std::string& name) {
    // The CRLF added at both ends gives the first and last header lines the same frame as the
    // others. A search for "\r\nLocation: " then finds a whole name only, not the end of
    // "Content-Location". Names are matched with their case, and the body is cut off first so that
    // its text can't match.
    const std::string head = "\r\n" + answer.substr(0, answer.find("\r\n\r\n")) + "\r\n";
    const std::string line = "\r\n" + name + ": ";
    const std::size_t at = head.find(line);
    // "(none)" keeps a missing header apart from one with an empty value.
    if (at == std::string::npos) return "(none)";
    const std::size_t start = at + line.size();
    std::string value = head.substr(start, head.find("\r\n", start) - start);
    if (!value.empty() && value.back() == ' ') value.pop_back();  // the blank the host writes
    return value;
}

// The id has to stand before the value in the tag. For id="AreaCode" name="AreaCode" value="0571"
// the result is 0571, with entities left as the page wrote them.
std::string field_value(const std::string& page, const std::string& id) {
    const std::size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos) return "(none)";
    const std::size_t value = page.find("value=\"", at);
    // A value found beyond the tag's '>' belongs to a later element, so it counts as none.
    if (value == std::string::npos || value > page.find('>', at)) return "(none)";
    const std::size_t start = value + 7;
    return page.substr(start, page.find('"', start) - start);
}

// Reads up to the next '<', so a nested element ends the text. Entities stay encoded, and an empty
// element gives "", while a missing id gives "(none)".
std::string element_text(const std::string& page, const std::string& id) {
    const std::size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos) return "(none)";
    const std::size_t start = page.find('>', at) + 1;
    return page.substr(start, page.find('<', start) - start);
}

// Takes over the list and frees it, so the caller must neither use nor free it afterwards.
std::string rendered(TMPL_varlist* list, const std::string& text) {
    char* buf = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    TMPL_write(nullptr, text.c_str(), nullptr, list, out, nullptr);
    // The stream has to be closed before buf and size are read: open_memstream sets them only on a
    // flush or close, and the buffer is then the caller's to free.
    std::fclose(out);
    std::string result(buf, size);
    std::free(buf);
    TMPL_free_varlist(list);
    return result;
}

// Cuts at the first blank line, so blank lines inside the body stay. An answer without a header
// end gives "", just as an empty body does.
std::string body_of(const std::string& answer) {
    const std::size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

}  // namespace servlettest
