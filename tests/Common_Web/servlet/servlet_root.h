#pragma once
// A test root for the page plug-in: the test pages module (which links webservlets) named by
// the plug-in map with the login listener and servlet, the page templates of the demo root, the
// test pages' templates, language files and web users.
#include <array>
#include <atomic>
#include <string>

#include "orv_msg.h"
#include "support/phone_root.h"
#include "support/queue_stub.h"

typedef struct TMPL_varlist TMPL_varlist;

namespace servlettest {

constexpr const char* kPagesInRoot = "/phone/lib/libwebservlets_test_pages.so";
constexpr const char* kPasswordFile = "/config/data/htpasswd";

// The web users of the root: {name, password}; "guest" has no role.
struct WebUser {
    const char* name;
    const char* password;
};
constexpr WebUser kAdmin{"admin", "admin-pw"};
constexpr WebUser kVar{"var", "var-pw"};
constexpr WebUser kUser{"user", "user-pw"};
constexpr WebUser kGuest{"guest", "guest-pw"};

// Everything above, the scripts of the demo root (/phone/scripts/), "ServerLogLevel" 6 (the web
// log keeps everything) and the language file English.js.
void prepare_root(const support::PhoneRoot& root);

// The plug-in map: the login listener, the test pages "test-keys" and "status", and the real
// pages under test by their page ids ("login", "account-register", "account-basic",
// "account-adv", "account-codec", "dsskey", "settings-softkey", "settings-dialnow",
// "settings-dialplan", "network", "network-pcport", "network-adv", "security", "server-cert",
// "trusted-cert", "settings-datetime", "settings-config", "contacts-favorite",
// "contacts-preview", "settings-upgrade", the settings pages "settings-areacode",
// "settings-tones", "settings-tr069", "settings-voice", "settings-preference", "settings-ring",
// and the feature pages "features-acd", "features-actionurl", "features-audio",
// "features-bluetooth", "features-callpickup", "features-intercom", "features-transfer",
// "features-forward", "features-general").
std::string test_pages_map();

// Messages of the stand-in phone application "app_ziRazod".
constexpr MSGID kWorkStatus = 0x30007;
constexpr MSGID kAccountState = 0x30006;
constexpr MSGID kConfigChange = 0x10007;
constexpr MSGID kReboot = 0x10101;

// The line states the stand-in phone application answers kAccountState with, by account (wParam);
// -1 (no such account) unless set.
class AccountStates {
public:
    AccountStates();
    void set(int account, LRESULT state);
    // Makes `phone` answer kAccountState from these states, which must outlive its use.
    void answerFor(support::QueueStub& phone);

private:
    std::array<std::atomic<LRESULT>, 16> states_;
};

// The value of the first header line `name` of an answer ("Location: x \r\n" gives "x");
// "(none)" when it has none.
std::string header_value(const std::string& answer, const std::string& name);
// The answer after its header block.
std::string body_of(const std::string& answer);

// The value attribute of the element with that id in a page, "(none)" without one.
std::string field_value(const std::string& page, const std::string& id);
// The text of the element with that id, up to the next tag; "(none)" without one.
std::string element_text(const std::string& page, const std::string& id);

// The text of a template over a variable list, which is freed.
std::string rendered(TMPL_varlist* list, const std::string& text);

}  // namespace servlettest
