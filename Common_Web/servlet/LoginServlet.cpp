// LoginServlet: form, password check, lock-out, the session's role and logout.
#include "LoginServlet.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "LoginTargets.h"
#include "SessionClock.h"
#include "WebPageHelpers.h"
#include "ccgi.h"
#include "ctemplate.h"
#include "filePassword.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

constexpr const char* kLoginTemplate = "/phone/www/WEB-INFO/template/loginForm.htm";
constexpr const char* kPasswordFile = "/config/data/htpasswd";
constexpr const char* kLockOutPage =
    "You are not authorized to access the web interface.\n\nPlease contact your support team or try again 3 "
    "minutes later.\n\n\nHTTP 401";
constexpr const char* kRefusedNotice = "The username or password is error!";
constexpr const char* kLogoutTarget = "/servlet?p=login&q=loginForm&jumpto=status";
// LoginFormTarget() puts this after "jumpto=" when the request named no page; all that follows it
// is the query first asked for.
constexpr const char* kJumpMark = "URI&";
// Seconds a session may stay idle while "ReLogOffTime" gives no usable number of minutes.
constexpr int kDefaultInterval = 180;

// The role texts sessions hold: a session keeps only the pointer, so they live as long as the
// process. A user name of no role gets the empty role.
constexpr const char* kRoles[] = {kRoleAdmin, kRoleVar, kRoleUser};
constexpr const char* kNoRole = "";

// Gives back the matching constant and not its argument, which is a buffer on login()'s stack and
// gone when the request ends.
const char* session_role(const char* role) {
    for (const char* known : kRoles) {
        if (std::strcmp(known, role) == 0) return known;
    }
    return kNoRole;
}

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

std::string escaped(const char* text) {
    std::string value = text != nullptr ? text : "";
    ReplaceSpecailStrs(value);
    return value;
}

std::string remote_address(HttpRequest* request) {
    const char* address = request->getRemoteAddr();
    return address != nullptr ? address : "";
}

// The request URI after its first "URI&", empty when it holds none.
std::string query_after_mark(HttpRequest* request) {
    const char* uri = request->getRequestURI();
    // From "/servlet?p=login&q=loginForm&jumpto=URI&key=1" this leaves "key=1".
    const char* mark = uri != nullptr ? std::strstr(uri, kJumpMark) : nullptr;
    return mark != nullptr ? mark + std::strlen(kJumpMark) : "";
}

// User name and password come from a form's POST body, never from the address, which front
// servers and browsers keep in their logs and histories.
bool posted_credentials(HttpRequest* request) {
    if (!is(request->getMethod(), "POST")) return false;
    // A POST can still carry parameters in its address, so that part is decoded by itself; either
    // name found there refuses the whole login.
    CGI_varlist* query = CGI_decode_query(nullptr, request->getQueryString());
    const bool inAddress = CGI_lookup(query, "pwd") != nullptr || CGI_lookup(query, "username") != nullptr;
    CGI_free_varlist(query);
    return !inAddress;
}

// The session interval for "ReLogOffTime" minutes; an empty, non-numeric or non-positive value
// keeps the default.
int session_interval() {
    const std::string text = configParser_GetConfigString("ReLogOffTime");
    if (text.empty()) {
        WebDebug::warn("LoginServlet::login() setMaxInactiveInterval failed!");
        return kDefaultInterval;
    }
    int seconds = kDefaultInterval;
    if (!SessionIntervalOfMinutes(text.c_str(), seconds)) {
        WebDebug::warn("LoginServlet::login() ReLogOffTime is no positive number of minutes, %d s kept",
                       kDefaultInterval);
        return kDefaultInterval;
    }
    WebDebug::info("set web relog time : time = %s min", text.c_str());
    return seconds;
}

}  // namespace

bool SessionIntervalOfMinutes(const char* minutes, int& seconds) {
    if (minutes == nullptr) return false;
    char* end = nullptr;
    const long long value = std::strtoll(minutes, &end, 10);
    if (end == minutes || value <= 0) return false;
    // Compared before multiplying, which could overflow: "10" gives 600, while 35791395 minutes or
    // more give INT_MAX.
    seconds = value > INT_MAX / 60 ? INT_MAX : static_cast<int>(value * 60);
    return true;
}

int LoginServlet::init() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addresses.clear();
    m_addressCount = 0;
    return 0;
}

int LoginServlet::onRequest(HttpRequest* request, HttpResponse* response) {
    // Held until the answer is built, because m_now and the records that find() and record() hand
    // out are shared by all requests. The mutex is not recursive, so nothing called from here may
    // lock it again.
    std::lock_guard<std::mutex> lock(m_mutex);
    response->setContextType("text/html");
    m_now = SessionClock::now();
    WebDebug::info("login nowtime=%ld", m_now);
    // Only looked up: a plain visit makes no record. Records come from a refused login or a kept
    // "URI" query.
    AddressRecord* address = find(remote_address(request));
    if (address != nullptr) address->used = m_now;
    if (address == nullptr || address->failures == 0) {
        if (address != nullptr) address->loginError = false;
    } else if (address->failures >= kLockFailures) {
        // Tested before "q" is read, so even the right password or a logout gets only this page.
        // Locked at 1000, an address is refused up to 1179 and heard again at 1180.
        if (lockedOut(*address)) {
            response->print("%s", kLockOutPage);
            return 0;
        }
        WebDebug::info("LoginServlet::onRequest() Lock already 3 min.");
        // loginError stays set here, so a form asked for by this request still shows the notice;
        // the next request finds no failures and clears it.
        address->failures = 0;
    }

    const char* operation = request->getParameter("q");
    if (is(operation, "loginForm")) {
        loginForm(request, response);
    } else if (is(operation, "login")) {
        login(request, response);
    } else if (is(operation, "logout")) {
        logout(request, response);
    } else {
        response->setStatus(404);
    }
    return 0;
}

void LoginServlet::loginForm(HttpRequest* request, HttpResponse* response) {
    const char* jumpto = request->getParameter("jumpto");
    TMPL_varlist* list = nullptr;
    if (IsAccountPage(jumpto)) {
        list = TMPL_add_var(list, "acc", escaped(request->getParameter("acc")).c_str(), nullptr);
    } else if (is(jumpto, "dsskey")) {
        // The form sends the model back under the name "acc".
        list = TMPL_add_var(list, "acc", escaped(request->getParameter("model")).c_str(), nullptr);
    }
    list = TMPL_add_var(list, "jumpto", jumpto != nullptr && *jumpto != '\0' ? escaped(jumpto).c_str() : "status",
                        nullptr);

    const std::string address = remote_address(request);
    if (is(jumpto, "URI")) {
        // Kept for this address only, and only what the address after the login can hold.
        const std::string query = QueryText(query_after_mark(request).c_str());
        if (!query.empty() && QueryFitsTarget(query)) {
            // The first query wins until an accepted login takes it: a second "URI" request from
            // this address leaves it as it is.
            AddressRecord& entry = record(address);
            if (entry.jumpURI.empty()) entry.jumpURI = query;
        }
    }
    const AddressRecord* entry = find(address);
    if (entry != nullptr && entry->loginError) {
        list = TMPL_add_var(list, "notice", kRefusedNotice, "username", escaped(request->getParameter("username")).c_str(),
                            "password", "", nullptr);
    }
    response->setTemplate(kLoginTemplate, AddDevType(list));
}

void LoginServlet::login(HttpRequest* request, HttpResponse* response) {
    const char* user = request->getParameter("username");
    const char* password = request->getParameter("pwd");
    if (user == nullptr || password == nullptr || !posted_credentials(request)) {
        loginForm(request, response);
        return;
    }
    char role[kUserNameSize] = {};
    GetIdentityByName(user, role);
    const std::string varEnabled = configParser_GetConfigString("AdvancedVarEnabled");
    filePassword users(kPasswordFile);
    // The var role is turned away only when the setting is exactly "0"; an empty or other value
    // lets it in. It is refused like a wrong password, so it counts towards the lock-out too.
    const bool right = users.IsRightUserPassword(user, password) && !(is(role, kRoleVar) && varEnabled == "0");
    if (!right) {
        refused(request, response, remote_address(request));
        return;
    }
    accepted(request, response, session_role(role), find(remote_address(request)));
}

void LoginServlet::refused(HttpRequest* request, HttpResponse* response, const std::string& address) {
    WebDebug::warn("The password is error!");
    // An entry made by a kept "URI" query has no failures yet and goes from 0 to 1 here, just as a
    // new one starts at 1.
    if (AddressRecord* entry = find(address)) {
        entry->loginError = true;
        // onRequest() has already dealt with counts of three or more, so equality catches the
        // third refusal. lockedAt is set only here, so requests during the lock-out do not
        // lengthen it.
        if (++entry->failures == kLockFailures) {
            entry->lockedAt = m_now;
            WebDebug::warn("lock time=%ld", entry->lockedAt);
            response->print("%s", kLockOutPage);
            return;
        }
    } else {
        WebDebug::info("add login ip=%s", address.c_str());
        AddressRecord& added = record(address);
        added.failures = 1;
        added.loginError = true;
    }
    loginForm(request, response);
    response->setStatus(401);
}

void LoginServlet::accepted(HttpRequest* request, HttpResponse* response, const char* role, AddressRecord* address) {
    WebDebug::info("password is right");
    if (address != nullptr) {
        address->loginError = false;
        address->failures = 0;
    }
    // A new session with a new id for the new role: an id known before the login (a planted
    // cookie, or one with a lower role) finds nothing afterwards.
    if (HttpSession* before = request->getSession(false)) before->invalidate();
    // Must follow the invalidate() above, or the old session could be handed back.
    HttpSession* session = request->getSession(true);
    if (session != nullptr) {
        // The presence of "user" is what LoginListener takes as logged in. The cast only suits the
        // parameter type; the text is a constant and must not be written through this pointer.
        session->setAttribute("user", const_cast<char*>(role));
        WebDebug::info("void username=%s", role);
        session->setMaxInactiveInterval(session_interval());
    } else {
        WebDebug::warn("LoginServlet::login() no session could be made");
    }

    const char* jumpto = request->getParameter("jumpto");
    std::string query;
    if (is(jumpto, "URI")) {
        if (address != nullptr && !address->jumpURI.empty()) {
            // The swap leaves the record's query empty, so it serves one login and the next "URI"
            // request can store its own.
            query.swap(address->jumpURI);
        } else {
            // Nothing was kept, for instance because the query was too long, so this request's own
            // address is searched; finding nothing there leads to the status page.
            query = query_after_mark(request);
        }
    }
    response->sendRedirect(AfterLoginTarget(request, jumpto, query).c_str());
}

void LoginServlet::logout(HttpRequest* request, HttpResponse* response) {
    if (HttpSession* session = request->getSession(false)) session->invalidate();
    response->sendRedirect(kLogoutTarget);
}

// Null for an unknown address. The pointer leads into the table: do not use it after a record()
// call that adds an address, which may erase that very entry to make room.
LoginServlet::AddressRecord* LoginServlet::find(const std::string& address) {
    std::uint32_t bucket = 0;
    AddressTable::TAssoc* entry = m_addresses.getAssocAt(address, bucket);
    return entry != nullptr ? &entry->value : nullptr;
}

LoginServlet::AddressRecord& LoginServlet::record(const std::string& address) {
    if (AddressRecord* known = find(address)) return *known;
    if (m_addressCount >= kMaxAddresses) {
        // A locked-out address is not forgotten while others can go, or new addresses would end
        // its lock-out.
        const auto before = [this](const AddressRecord& a, const AddressRecord& b) {
            // Addresses that are not locked out go first whatever their times: one used at 900
            // goes before one locked at 100. Within each group the smaller time goes first.
            const bool aLocked = lockedOut(a);
            if (aLocked != lockedOut(b)) return !aLocked;
            return aLocked ? a.lockedAt < b.lockedAt : a.used < b.used;
        };
        AddressTable::_VeskHashIterator oldest = m_addresses.begin();
        for (AddressTable::_VeskHashIterator it = m_addresses.begin(); it != m_addresses.end(); ++it) {
            if (before(it->value, oldest->value)) oldest = it;
        }
        m_addresses.erase(oldest);
        --m_addressCount;
    }
    // The limit is tested against this count and not the table, so it must move with every insert
    // and erase.
    ++m_addressCount;
    AddressRecord& added = m_addresses[address];
    // Left at 0, `used` would make the newest entry the first to be replaced.
    added.used = m_now;
    return added;
}

bool LoginServlet::lockedOut(const AddressRecord& address) const {
    // The failures are tested first because lockedAt keeps its old value after a lock-out has
    // ended or a login was accepted.
    return address.failures >= kLockFailures && m_now - address.lockedAt < kLockSeconds;
}

extern "C" HttpServlet* createLoginServlet() { return new LoginServlet(); }
