// AccountBasicServlet: the basic keys, the ring and the auto-answer announcement.
#include "AccountBasicServlet.h"

#include <cstring>
#include <string>

#include "WebMedia.h"
#include "WebPageDefs.h"
#include "knobstore.h"
#include "pagelog.h"

namespace {

// Read on load; the first eight are written as posted, the last two by rules of their own.
const char* const kKeys[] = {"AccountProxyRequire",
                             "AccountAnonymousCallSwitch",
                             "AccountAnonymousCallOnCode",
                             "AccountAnonymousCallOffCode",
                             "AccountRejectAnonymousCallSwitch",
                             "AccountRejectAnonymousRejectOnCode",
                             "AccountRejectAnonymousRejectOffCode",
                             "AccountMissCallLog",
                             "AccountAutoAnswerSwitch",
                             "AccountRing"};
// Depends on the order of kKeys: indexes 0 to 7 are written by the generic call, 8 (auto answer)
// and 9 (ring) by storeValues. A new plainly written key belongs before index 8, with this count
// raised.
constexpr int kWrittenAsPosted = 8;
const char* const kNavigation[] = {"account-basic", "account-register", "account-codec", "account-adv"};
const char* const kItems[] = {"SwitchAccount",
                              "AccountBasicProxyRequire",
                              "AccountBasicAnonymousCallEnabled",
                              "AccountBasicAnonymousCallOnCode",
                              "AccountBasicAnonymousCallOffCode",
                              "AccountBasicAnonymousRejectionEnabled",
                              "AccountBasicAnonymousRejectionOnCode",
                              "AccountBasicAnonymousRejectionOffCode",
                              "AccountBasicMissCalllog",
                              "AccountBasicAutoAnswer",
                              "AccountBasicRingType"};

constexpr const char* kCommonRing = "Common";
// Ends in a slash because file names are appended to it directly.
constexpr const char* kSoundFolder = "/phone/resource/sysdata/sound/";
constexpr std::size_t kRingLength = 255;

// A name of a file in the sound folder (never the folder itself or one above it).
bool ring_file_name(const std::string& name) {
    // The folder takes 30 characters of the 255 allowed, so a name of 225 characters passes and
    // one of 226 does not. Only the form of the name is tested, not whether such a file exists.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
           std::strlen(kSoundFolder) + name.size() <= kRingLength;
}

}  // namespace

// All ten keys are loaded but only the first eight are handed over for writing. The literal counts
// have to follow the tables above when these change.
AccountBasicServlet::AccountBasicServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "account-basic";
    page.keyType = FILETYPE_ACCOUNT;
    page.logName = "AccountBasicServlet";
    page.loadKeys = {kKeys, 10};
    page.writeKeys = {kKeys, kWrittenAsPosted};
    page.navigationKeys = {kNavigation, 4};
    page.itemKeys = {kItems, 11};
    page.area = ST_ACCOUNT;
    return page;
}()) {}

// The ring is read again here, besides its place in the key table, because the list of choices is
// built from the stored value.
TMPL_varlist* AccountBasicServlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    const std::string ring = configParser_GetConfigString(configParser_GetAccountConfigName("AccountRing", account));
    return TMPL_add_loop(list, "ringTypeloop", GetRingToneLoop(ring.c_str(), RING_OPERATOR_ACCOUNT, false));
}

// Three steps with different rules: the plain keys as a block, the ring after its check, and auto
// answer with a message of its own.
int AccountBasicServlet::storeValues(HttpRequest* request, int account) {
    int changed = writeConfigOperate(FILETYPE_ACCOUNT, kKeys, kWrittenAsPosted, request, account);
    if (storeRing(request, account) > 0) changed = 1;
    // The phone thread is told only when the stored switch really changed; a post without the
    // field, or with the value already stored, sends nothing.
    if (request->getParameter("AccountAutoAnswerSwitch") != nullptr &&
        writeConfigOperate(FILETYPE_ACCOUNT, "AccountAutoAnswerSwitch", request, account) == 1) {
        msgPostMsgToThread(msgGetThreadByName(kPhoneThread), BROAD_MSG_CONFIG_CHANGE, ST_ACCOUNT_RING, 0);
        changed = 1;
    }
    return changed;
}

// The page posts a bare name, while the configuration holds a full path: "a.wav" becomes
// "/phone/resource/sysdata/sound/a.wav". "Common" is no file and is stored as the word itself.
int AccountBasicServlet::storeRing(HttpRequest* request, int account) {
    const char* posted = request->getParameter("AccountRing");
    std::string ring;
    // Tested before the file-name rule, which "Common" would pass as well; it would then be stored
    // as a path in the sound folder.
    if (posted != nullptr && std::strcmp(posted, kCommonRing) == 0) {
        ring = kCommonRing;
    } else if (posted != nullptr) {
        // A refused name leaves the stored ring as it is and counts as no change. The log gets the
        // length only, not the posted text.
        if (!ring_file_name(posted)) {
            WebDebug::warn("AccountBasicServlet: a ring of %zu characters that names no sound file is not stored",
                           std::strlen(posted));
            return 0;
        }
        ring = std::string(kSoundFolder) + posted;
    }
    WebDebug::info("fullPath == %s", ring.c_str());
    return writeConfigOperate(FILETYPE_ACCOUNT, "AccountRing", ring.c_str(), account);
}

// Returns a new servlet that belongs to the caller; C linkage leaves the function's name
// unmangled.
extern "C" HttpServlet* createAccountBasicServlet() { return new AccountBasicServlet(); }
