// Login redirect addresses, percent-encoded and bounded.
#include "LoginTargets.h"

#include <cctype>
#include <cstring>

#include "pagelog.h"

namespace {

// Longest address sent (a 64-byte buffer with its null character).
constexpr std::size_t kTargetLength = 63;
constexpr const char* kStatusPage = "/servlet?p=status&q=load";
constexpr const char* kLoginForm = "/servlet?p=login&q=loginForm&jumpto=";
constexpr const char* kQueryPrefix = "/servlet?";

constexpr const char* kAccountPages[] = {"account-basic", "account-adv", "account-codec", "account-register",
                                         "phone-features-line"};

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

// Takes an unsigned char so that both halves stay within the 16 digits: a space, 0x20, gives
// "%20".
void append_escape(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
}

// A parameter value as one piece of an address: all but letters, digits and "-._~" encoded.
std::string encoded(const char* value) {
    std::string out;
    for (const char* p = value != nullptr ? value : ""; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // strchr() would also match the terminating null, but the loop ends before one gets here.
        if (std::isalnum(c) || std::strchr("-._~", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            append_escape(out, c);
        }
    }
    return out;
}

std::string parameter(HttpRequest* request, const char* name) { return encoded(request->getParameter(name)); }

std::string bounded(const std::string& target) {
    if (target.size() <= kTargetLength) return target;
    WebDebug::warn("login: redirect address too long, status page instead");
    // Replaced whole, since a cut could split an escape or lose a parameter. Without a session
    // this page leads to the form with "jumpto=status", 42 characters, which fits, so the
    // redirects do not go round in circles.
    return kStatusPage;
}

}  // namespace

bool IsAccountPage(const char* page) {
    for (const char* account : kAccountPages) {
        if (is(page, account)) return true;
    }
    return false;
}

std::string QueryText(const char* query) {
    std::string out;
    for (const char* p = query != nullptr ? query : ""; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // An escape already present is kept, so a second pass changes nothing; a stored query does
        // go through here twice, in loginForm() and in AfterLoginTarget(). "a%20b c%" becomes
        // "a%20b%20c%25". At the end of the text p[1] is the null, and p[2] is then not read.
        const bool escape = c == '%' && std::isxdigit(static_cast<unsigned char>(p[1])) &&
                            std::isxdigit(static_cast<unsigned char>(p[2]));
        if (std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr || escape) {
            out += static_cast<char>(c);
        } else {
            append_escape(out, c);
        }
    }
    return out;
}

// The prefix takes 9 of the 63 characters, which leaves 54. The query must already have passed
// QueryText(), as encoding can lengthen it.
bool QueryFitsTarget(const std::string& query) { return std::strlen(kQueryPrefix) + query.size() <= kTargetLength; }

std::string LoginFormTarget(HttpRequest* request, const char* page, const char* tail) {
    std::string target = kLoginForm;
    if (page == nullptr) {
        // The fixed part is 40 characters with "URI&", so an encoded query of up to 23 gets
        // through bounded().
        target += "URI&" + QueryText(tail);
    } else if (IsAccountPage(page)) {
        target += encoded(page) + "&acc=" + parameter(request, "acc");
    } else if (is(page, "contacts-preview")) {
        target += "contactsbasic";
    } else if (is(page, "dsskey")) {
        target += "dsskey&model=" + parameter(request, "model");
    } else {
        target += encoded(page);
    }
    return bounded(target);
}

std::string AfterLoginTarget(HttpRequest* request, const char* jumpto, const std::string& query) {
    if (jumpto == nullptr || *jumpto == '\0' || is(jumpto, "status")) return kStatusPage;
    if (is(jumpto, "URI")) return query.empty() ? kStatusPage : bounded(kQueryPrefix + QueryText(query.c_str()));
    if (IsAccountPage(jumpto)) {
        const std::string account = parameter(request, "acc");
        return bounded("/servlet?p=" + encoded(jumpto) + "&q=load&acc=" + (account.empty() ? "0" : account));
    }
    if (is(jumpto, "contactsbasic")) return "/servlet?p=contactsbasic&q=load&num=1&group=";
    // The form returns the model under the name "acc", so it is read as that and sent on as
    // "model".
    if (is(jumpto, "dsskey")) return bounded("/servlet?p=dsskey&q=load&model=" + parameter(request, "acc"));
    // Encoding turns "a&b" into "a%26b", so the value stays a page name and cannot add parameters.
    return bounded("/servlet?p=" + encoded(jumpto) + "&q=load");
}
