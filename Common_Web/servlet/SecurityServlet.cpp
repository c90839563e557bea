// SecurityServlet: the user list of the password file and the password change.
#include "SecurityServlet.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "filePassword.h"
#include "knobstore.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Shows which web users the signed-in identity may manage and changes their passwords, with rights
// decided by comparing role ranks. Loading reads the password file line by line, turns each name
// into its identity and keeps the rows of equal or lower rank. Writing goes the other way, from
// the posted identity to the user name, checks the rank, and asks for the old password when the
// identity is one's own. Both take the identity from the session attribute "user", so the login
// must have set it.
constexpr const char* kPasswordFile = "/config/data/htpasswd";
constexpr const char* kTemplate = "/phone/www/WEB-INFO/template/security.htm";
constexpr std::size_t kLineLength = 255;
// The constructor states the count 3 itself; change both together.
const char* const kNavigation[] = {"password", "trusted_cert", "server_cert"};

// The notices have three parts separated by "$": the browser's timer, the page, and the text to
// show.
constexpr const char* kJurisdiction = "setTimeout$security$Error:You don't have enough jurisdiction!";
constexpr const char* kWrongPassword = "setTimeout$security$Error:The password is error!";
constexpr const char* kSaveFailed = "setTimeout$security$Error:Save password error!";
constexpr const char* kChanged = "setTimeout$Password$You have changed the password!";

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

// Null is no identity, as `is` refuses it, so callers may pass a missing parameter.
bool known_identity(const char* identity) {
    return is(identity, kRoleAdmin) || is(identity, kRoleVar) || is(identity, kRoleUser);
}

// Whether the signed-in identity sees the row of `identity` ("" for a name of no identity).
bool listed(const char* signedIn, const std::string& identity, bool varEnabled) {
    // The switch hides "var" rows from everybody, the administrator included, before ranks are
    // compared.
    if (identity == kRoleVar && !varEnabled) return false;
    return identity.empty() || RoleRank(identity.c_str()) <= RoleRank(signedIn);
}

// Takes its text by value because the replacement works in place; the caller's name stays as it
// was.
std::string escaped(std::string text) {
    ReplaceSpecailStrs(text);
    return text;
}

// One line of at most 255 characters (a longer one is cut, its rest dropped); false at the end.
bool read_line(FILE* in, std::string& line) {
    line.clear();
    // An int, so that EOF stays distinct from a byte of value 255.
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        if (line.size() < kLineLength) line += static_cast<char>(c);
    }
    // A last line without a newline still counts, and an empty line in the middle is returned as
    // an empty text, not taken for the end.
    return c != EOF || !line.empty();
}

}  // namespace

SecurityServlet::SecurityServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "security";
    page.logName = "SecurityServlet";
    page.navigationKeys = {kNavigation, 3};
    return page;
}()) {}

int SecurityServlet::loadConfig(HttpRequest* request, HttpResponse* response) {
    HttpSession* session = request->getSession(true);
    if (session == nullptr) {
        response->sendRedirect("/servlet?p=security&q=load");
        return 0;
    }
    const char* signedIn = static_cast<const char*>(session->getAttribute("user"));
    if (signedIn == nullptr) {
        response->print("Please login before the operator!");
        return 0;
    }
    // Only an explicit "0" turns "var" off; an unset key leaves it on.
    const bool varEnabled = configParser_GetConfigString("AdvancedVarEnabled") != "0";
    FILE* in = rootfs_fopen(kPasswordFile, "r");
    if (in == nullptr) {
        WebDebug::warn("no Fount Files");
        return 0;
    }
    TMPL_loop* rows = nullptr;
    std::string line;
    while (read_line(in, line)) {
        const std::size_t colon = line.find(':');
        // A line without a colon or with nothing before it names no user. For "admin:..." the
        // colon is at 5 and the name is the first 5 characters.
        if (colon == std::string::npos || colon == 0) continue;
        const std::string name = line.substr(0, colon);
        // Zeroed for each line, so that the identity of the previous row cannot carry over.
        char identity[kUserNameSize] = {};
        GetIdentityByName(name.c_str(), identity);
        if (!listed(signedIn, identity, varEnabled)) continue;
        // The test for an empty identity keeps a name of no identity from being marked as the
        // user's own.
        const bool selected = identity[0] != '\0' && is(signedIn, identity);
        rows = TMPL_add_varlist(rows, TMPL_add_var(nullptr, "typeName", escaped(name).c_str(), "typeValue", identity,
                                                   "selected", selected ? "selected" : "", nullptr));
    }
    std::fclose(in);
    TMPL_varlist* list = TMPL_add_loop(nullptr, "userTypeLoop", rows);
    response->setTemplate(kTemplate, showItemsByLevel(list, request));
    return 1;
}

// The checks run from cheap to costly: call in progress, complete request, rank, then the password
// file. An incomplete request is only logged and returns 0, while a refusal the user can
// understand is shown as a notice and returns 1.
int SecurityServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    HttpSession* session = request->getSession(true);
    const char* signedIn = session != nullptr ? static_cast<const char*>(session->getAttribute("user")) : nullptr;
    const char* target = request->getParameter("mode");
    const std::string name = UserNameOfIdentity(target);
    // A target of no identity would store a line without a name.
    if (signedIn == nullptr || !known_identity(target) || name.empty()) {
        WebDebug::warn("SecurityServlet::writeConfig para error");
        return 0;
    }
    // An identity the login gives no rank to changes nothing.
    if (!known_identity(signedIn) || RoleRank(target) > RoleRank(signedIn)) {
        showNotice(response, kJurisdiction);
        return 1;
    }
    filePassword users(kPasswordFile);
    // Compares identities, not user names. Someone of higher rank who sets another identity's
    // password is not asked for the old one.
    if (is(signedIn, target)) {
        const char* old = request->getParameter("editOldPassword");
        // A missing old password is checked as an empty one, so it goes through the same
        // comparison.
        if (!users.IsRightUserPassword(name.c_str(), old != nullptr ? old : "")) {
            WebDebug::warn("The password is error!");
            showNotice(response, kWrongPassword);
            return 1;
        }
    }
    const char* password = request->getParameter("editNewPassword");
    if (password == nullptr) password = "";
    // Setting the password a user has already changes nothing and rewrites the file as it is.
    const bool set = users.SetUserPassword(name.c_str(), password) || users.IsRightUserPassword(name.c_str(), password);
    // Nothing is saved when the password could not be set. The log names the identity and not the
    // password.
    if (!set || !users.SaveToFile(kPasswordFile)) {
        WebDebug::error("SecurityServlet: the password of %s was not saved", target);
        showNotice(response, kSaveFailed);
        return 1;
    }
    showNotice(response, kChanged);
    return 1;
}

void SecurityServlet::showNotice(HttpResponse* response, const char* label) const {
    response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", label, nullptr));
}

extern "C" HttpServlet* createSecurityServlet() { return new SecurityServlet(); }
