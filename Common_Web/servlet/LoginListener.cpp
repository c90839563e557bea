// LoginListener: request preparation and the login check before every page.
#include "LoginListener.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <string>

#include "LoginTargets.h"
#include "ReadFiles.h"
#include "WebActionURI.h"
#include "WebPageHelpers.h"
#include "boardctl.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

constexpr const char* kLanguageFolder = "/phone/www/htdocs/language";
// The request URI part before the query tail: the length of "/servlet?".
constexpr std::size_t kTailOffset = 9;
// Above this "ServerLogLevel" the web log keeps everything, else errors only.
constexpr int kVerboseServerLevel = 5;

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The configured language when a language file has its name, else the first one listed.
std::string page_language() {
    const std::string configured = configParser_GetConfigString("LanguageWebLang");
    std::list<std::string> names;
    ReadFiles().FindFiles(&names, kLanguageFolder, ".js", false, false);
    std::string language;
    if (std::find(names.begin(), names.end(), configured) != names.end()) {
        language = configured;
    } else {
        const auto named = std::find_if(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); });
        if (named != names.end()) language = *named;
    }
    ReplaceSpecailStrs(language);
    return language;
}

}  // namespace

int LoginListener::onRequest(HttpRequest* request, HttpResponse* response) {
    const char* uri = request->getRequestURI();
    if (uri == nullptr) uri = "";
    const char* page = request->getParameter("p");
    WebDebug::setDebugLevel(configParser_GetConfigInt("ServerLogLevel") > kVerboseServerLevel ? WebDebug::LevelInfo
                                                                                              : WebDebug::LevelError);
    response->setDevtype(std::to_string(GetPhoneType()).c_str());
    request->setLocal(page_language().c_str());
    if (page != nullptr && std::strcmp(page, "login") == 0) return 1;

    const char* tail = std::strlen(uri) >= kTailOffset ? uri + kTailOffset : "";
    // Pushed XML comes without a page: a page request never passes here without a login.
    if (page == nullptr && starts_with(tail, "push")) {
        ProcessPushXml(request, false);
        return 1;
    }
    // Only a look-up: a request without a session never makes one here.
    HttpSession* session = request->getSession(false);
    if (session != nullptr && session->existAttribute("user")) {
        char type[kURITypeSize];
        if (getURIType(tail, type)[0] != '\0') proccessActionURI(request, response, type);
        return 1;
    }
    response->sendRedirect(LoginFormTarget(request, page, tail).c_str());
    return 0;
}

extern "C" HttpListener* createLoginListener() { return new LoginListener(); }
