// SettingsPreferenceServlet: the preference keys, their messages, and the user's rings and
// wallpapers.
#include "SettingsPreferenceServlet.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>

#include "ReadFiles.h"
#include "WebMedia.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebTextHelpers.h"
#include "WebUnlockPin.h"
#include "WebUpload.h"
#include "knobstore.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Shows and stores the phone's preferences and manages the user's own ring and wallpaper files.
// Values live in the configuration store; writeConfig() stores the posted keys and, for those that
// a running thread must follow, posts a message once the new value is stored. Uploads are received
// under a temporary name in the target folder and renamed when their own name has passed the
// check. Deletions first move the stored selection off the file, then unlink it and notify the
// phone thread. Writing, uploading and deleting all stop at once while IsInTalking() holds, and
// each success ends in a redirect to the load page.
constexpr const char* kScreenThread = "app_vpScreen";
constexpr MSGID SCREEN_MSG_BACKLIGHT_TIME = 0x90004;
constexpr MSGID SCREEN_MSG_BACKLIGHT_LEVEL = 0x90007;
constexpr MSGID SCREEN_MSG_CONTRAST_LEVEL = 0x90008;
constexpr WPARAM ST_WATCHDOG = 41;
constexpr WPARAM ST_RINGFILE = 53;
constexpr WPARAM ST_BACKLIGHT = 85;
constexpr WPARAM ST_WALLPAPER = 86;

// This path and the next must keep their final "/", since file names are appended to them
// directly.
constexpr const char* kUserRings = "/data/userdata/sound/";
constexpr const char* kUserWallpapers = "/data/userdata/wallpaper/";
constexpr const char* kLanguages = "/phone/www/htdocs/language";
constexpr std::size_t kNameLimit = 255;  // bytes of an uploaded file's name
constexpr int kLevels = 10;

constexpr const char* kNoFile = "setTimeout$settings-preference$Error:File isn't exist!";
constexpr const char* kUploadError = "setTimeout$settings-preference$Error:File upload error!";
constexpr const char* kDeleteRingError = "setTimeout$settings-preference$Error:Delete ring error!";

// Both uploads use a temporary pattern inside their own target folder, so the rename in upload()
// stays within one directory. The last two values are the area and lParam of the message sent
// after success.
const SettingsPreferenceServlet::Upload kRingUpload = {
    kUserRings, 102400, "/data/userdata/sound/ringtone_XXXXXX", "nameUploadRing", "ring", ST_RINGFILE, 0};
const SettingsPreferenceServlet::Upload kWallpaperUpload = {kUserWallpapers, 5242880,
                                                            "/data/userdata/wallpaper/ringtone_XXXXXX",
                                                            "nameUploadWallpaper", "Wallpaper", ST_WALLPAPER, 1};

// InactiveLevel, ActiveLevel, ContrastLevel and CurrentWallpaper are not listed here because
// addPageVariables() reads them itself.
const char* const kLoad[] = {"Ringtype",       "BacklightLevel", "BacklightTime", "PredialAutodial",
                             "LanguageWebLang", "EnableWatchDog", "InterDigitTime"};
// These keys are stored together without asking which of them changed. EnableWatchDog does need a
// message on change, so writeConfig() compares it separately.
const char* const kPlainWrite[] = {"PredialAutodial", "LanguageWebLang", "EnableWatchDog", "InterDigitTime"};
const char* const kNavigation[] = {"settings-preference", "settings-datetime", "settings-upgrade", "settings-autop",
                                   "settings-config",     "settings-dialplan", "settings-voice",   "settings-ring",
                                   "settings-tones",      "settings-softkey",  "settings-tr069"};
const char* const kItems[] = {"SettingsWebLanguage",    "SettingsLiveDialpad",  "SettingsInterDigitTime",
                              "SettingsUnusedBackLight", "SettingsBacklightTime", "SettingsContrastCtrl",
                              "SettingsWatchdog",       "SettingsRingTypeSetting"};
// runOperation() sends a name it does not test for to deleteWallpaper(), so a further entry needs
// a branch there and a new count in the constructor.
constexpr ConfigPageServlet::Operation kOperations[] = {{"upload", ConfigPageServlet::Access::Write},
                                                        {"deleteRing", ConfigPageServlet::Access::Write},
                                                        {"uploadWallpaper", ConfigPageServlet::Access::Write},
                                                        {"deleteWallpaper", ConfigPageServlet::Access::Write}};

bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

std::string stored(const char* key) { return configParser_GetConfigString(key); }

// Null and text without a leading number give 0. The clamp matters where long is wider than int:
// 3000000000 becomes INT_MAX instead of being cut to an unrelated value.
int decimal(const char* text) {
    const long value = std::strtol(text != nullptr ? text : "", nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

void post_to(const char* thread, MSGID id, WPARAM wParam, LPARAM lParam) {
    msgPostMsgToThread(msgGetThreadByName(thread), id, wParam, lParam);
}

void show_notice(HttpResponse* response, const char* label) {
    response->setTemplate(kNoticeTemplate, TMPL_add_var(nullptr, "noticeLabel", label, nullptr));
}

// A name that names a file inside the folder it is put in: not empty, not "." or "..", no "/",
// "\" or control characters, at most 255 bytes.
bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kNameLimit) return false;
    // The unsigned type is needed for iscntrl(), whose behaviour is undefined for negative values
    // other than EOF, and bytes above 127 can be negative as plain char.
    for (const unsigned char c : name) {
        if (c == '/' || c == '\\' || std::iscntrl(c)) return false;
    }
    return true;
}

// A deletion name: not empty, not "." or "..", no "/".
bool deletable_name(const std::string& name) {
    // Length, backslash and control characters are not tested here, unlike in plain_file_name().
    // Excluding "/", "." and ".." keeps the path that is unlinked directly inside the user folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Rows "selValue" = "selName" = the level, "selected" for the stored one.
TMPL_loop* level_loop(const std::string& current) {
    TMPL_loop* loop = nullptr;
    // The levels run from 1 to 10 and are compared as text: a stored "7" marks the seventh row,
    // while "07" or an empty value marks none.
    for (int level = 1; level <= kLevels; ++level) {
        const std::string text = std::to_string(level);
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selValue", text.c_str(), "selName", text.c_str(), "selected",
                                                   text == current ? "selected" : "", nullptr));
    }
    return loop;
}

TMPL_loop* getLanguage(const std::string& current) {
    std::list<std::string> names;
    ReadFiles().FindFiles(&names, kLanguages, ".js", false, false);
    TMPL_loop* loop = nullptr;
    for (std::string& name : names) {
        if (name.empty()) continue;
        // The comparison has to come before ReplaceSpecailStrs(), which changes the name in place;
        // afterwards a name with replaced characters would no longer equal the stored one.
        const char* selected = name == current ? "selected" : "";
        ReplaceSpecailStrs(name);
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selValue", name.c_str(), "selName", name.c_str(), "selected",
                                                   selected, nullptr));
    }
    return loop;
}

// Writes the posted key; true when the stored value changed.
bool changed_by(HttpRequest* request, const char* key) {
    // Zero and negative results both count as unchanged, so the callers post no message for them.
    return writeConfigOperate(FILETYPE_PHONE, key, request, 0) > 0;
}

}  // namespace

SettingsPreferenceServlet::SettingsPreferenceServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "settings-preference";
    page.logName = "SettingsPreferenceServlet";
    page.loadKeys = tableOf(kLoad);
    page.navigationKeys = tableOf(kNavigation);
    page.itemKeys = tableOf(kItems);
    page.tr069 = true;
    page.moreOperations = {kOperations, 4};
    return page;
}()) {}

TMPL_varlist* SettingsPreferenceServlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    list = TMPL_add_var(list, "ColorfulScreen", "true", nullptr);
    WebDebug::info("read  kszInactiveLevel");
    list = readConfigOperate(FILETYPE_PHONE, "InactiveLevel", list, 0);
    // GetWallpaperLoop() takes a pointer to writable characters, hence the local copy;
    // &wallpaper[0] is valid for an empty string too.
    std::string wallpaper = stored("CurrentWallpaper");
    list = TMPL_add_loop(list, "activeLevelLoop", level_loop(stored("ActiveLevel")));
    list = TMPL_add_loop(list, "wallpaperLoop", GetWallpaperLoop(&wallpaper[0]));
    list = TMPL_add_loop(list, "ringTypeloop", GetRingToneLoop(stored("Ringtype").c_str(), RING_OPERATOR_PHONE_NAME, true));
    list = TMPL_add_loop(list, "contrastLoop", level_loop(stored("ContrastLevel")));
    return TMPL_add_loop(list, "languageLoop", getLanguage(stored("LanguageWebLang")));
}

int SettingsPreferenceServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    // Has to be read before the plain keys are written. Read later, it would already hold the
    // posted value, and the comparison further down would find no change.
    const std::string watchDog = stored("EnableWatchDog");
    writeConfigOperate(FILETYPE_PHONE, kPlainWrite, static_cast<int>(sizeof kPlainWrite / sizeof kPlainWrite[0]), request,
                       0);
    // Each of these keys is stored before its message is posted, so a thread that reads the store
    // on receipt finds the new value. The backlight level and contrast messages also carry the
    // number; the backlight time message carries none.
    if (changed_by(request, "BacklightLevel")) {
        const int level = decimal(request->getParameter("BacklightLevel"));
        WebDebug::info("backlevel changed : %d", level);
        post_to(kScreenThread, SCREEN_MSG_BACKLIGHT_LEVEL, level, 0);
    }
    if (changed_by(request, "BacklightTime")) {
        WebDebug::info("backtime changed!");
        post_to(kScreenThread, SCREEN_MSG_BACKLIGHT_TIME, 0, 0);
    }
    if (changed_by(request, "ContrastLevel")) {
        WebDebug::info("Contrast Level changed!");
        post_to(kScreenThread, SCREEN_MSG_CONTRAST_LEVEL, decimal(request->getParameter("ContrastLevel")), 0);
    }
    WebDebug::info("write  kszInactiveLevel");
    writeConfigOperate(FILETYPE_PHONE, "InactiveLevel", request, 0);
    // The inactive level was stored just before without a message of its own; only a changed
    // active level notifies the phone thread, under the area ST_BACKLIGHT.
    if (changed_by(request, "ActiveLevel")) post_to(kPhoneThread, BROAD_MSG_CONFIG_CHANGE, ST_BACKLIGHT, 0);
    if (changed_by(request, "CurrentWallpaper")) {
        WebDebug::info("Wallpaper changed!");
        // Selecting another wallpaper posts lParam 1 and then 0, whereas uploading or deleting one
        // posts only 1.
        post_to(kPhoneThread, BROAD_MSG_CONFIG_CHANGE, ST_WALLPAPER, 1);
        post_to(kPhoneThread, BROAD_MSG_CONFIG_CHANGE, ST_WALLPAPER, 0);
    }
    const char* pin = request->getParameter("UnlockPIN");
    // The placeholder stands for a PIN left as it was; without this test it would itself be stored
    // as the new PIN.
    if (pin != nullptr && std::strcmp(pin, kSecretPlaceholder) != 0) StoreUnlockPin(pin);
    if (const char* ring = request->getParameter("Ringtype")) {
        char origin[256] = "";
        const std::string name = GetRealRingName(ring, origin);
        // The extracted name only decides whether the value is usable. What is stored is the
        // posted text as a whole, which is why deleteRing() compares the stored ring with both
        // forms.
        if (!name.empty()) {
            WebDebug::info("pRingType = %s, pRealRing = %s, path = %s", origin, name.c_str(), ring);
            writeConfigOperate(FILETYPE_PHONE, "Ringtype", ring, 0);
        }
    }
    const char* postedWatchDog = request->getParameter("EnableWatchDog");
    // A request without the key leaves the watchdog message out, as does one that posts the value
    // stored before.
    if (postedWatchDog != nullptr && watchDog != postedWatchDog) {
        WebDebug::info("Message : WatchDog changed");
        msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_WATCHDOG, 0);
    }
    // The language of this answer (a redirect); no key holds it.
    if (const char* language = request->getParameter("LanguageGuiLang")) request->setLocal(language);
    redirectToLoad(response, 0);
    return 1;
}

int SettingsPreferenceServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    if (is(name, "upload")) return upload(kRingUpload, request, response);
    if (is(name, "uploadWallpaper")) return upload(kWallpaperUpload, request, response);
    if (is(name, "deleteRing")) return deleteRing(request, response);
    return deleteWallpaper(request, response);
}

// Works in a fixed order: check the upload, receive it under the temporary pattern, derive and
// check its name, rename it, notify. From the moment the file is received, each failure has to
// unlink it, or temporary files would pile up in the user's folder. All failures show a notice and
// return 0.
int SettingsPreferenceServlet::upload(const Upload& kind, HttpRequest* request, HttpResponse* response) {
    const bool ring = kind.area == ST_RINGFILE;
    auto failed = [&](const char* notice) {
        show_notice(response, notice);
        if (ring) {
            WebDebug::warn("SettingsPreferenceServlet::upload error!");
        } else {
            WebDebug::info("SettingsPreferenceServlet::UploadWallpaper error!");
        }
        return 0;
    };
    char message[128] = "";
    // Nothing has been received yet, so there is no file to remove. The notice shown is the text
    // CheckUploadFile() left in message.
    if (CheckUploadFile(request, kind.folder, message, kind.budget) != 1) return failed(message);
    request->receiveUploadFile(kind.pattern);
    const char* received = ReceivedUploadPath(request, kind.field, kind.pattern);
    const char** values = request->getParameterValues(kind.field);
    const char* sent = received != nullptr && values != nullptr ? values[1] : nullptr;
    if (received == nullptr || sent == nullptr) {
        // A file can have arrived without a usable name; it is removed before the error is shown.
        if (received != nullptr) rootfs_unlink(received);
        return failed(kNoFile);
    }
    // The buffer has room for the whole sent text and its terminator, and the resize then drops
    // the unused zeros. A sent text of 10 characters gets 11 bytes; if "b.wav" is left in it, the
    // string shrinks to 5.
    std::string name(std::strlen(sent) + 1, '\0');
    GetSimpleUpdateFileName(sent, &name[0]);
    name.resize(std::strlen(name.c_str()));
    // Must test the reduced name, because that is what gets appended to the folder; a "/" in it
    // would point to another directory.
    if (!plain_file_name(name)) {
        WebDebug::warn("%s: the uploaded file's name is not a plain file name", kind.logName);
        rootfs_unlink(received);
        return failed(kUploadError);
    }
    WebDebug::info("%s: localfile = %s, remotefile = %s", kind.logName, received, name.c_str());
    const std::string target = std::string(kind.folder) + name;
    if (RenameUploadFile(received, target.c_str()) != 1) {
        rootfs_unlink(received);
        return failed(kUploadError);
    }
    // Sent only when the file has its final name, so a thread that looks through the folder on
    // this message finds it there.
    post_to(kPhoneThread, BROAD_MSG_CONFIG_CHANGE, kind.area, kind.lParam);
    redirectToLoad(response, 0);
    return 1;
}

int SettingsPreferenceServlet::deleteRing(HttpRequest* request, HttpResponse* response) {
    const char* posted = request->getParameter("Ringtype");
    const std::string name = GetRealRingName(posted, nullptr);
    if (name.empty()) {
        WebDebug::warn("get ring name is empty!");
        show_notice(response, kDeleteRingError);
        return 0;
    }
    if (!deletable_name(name)) {
        WebDebug::warn("the ring name is not a plain file name");
        show_notice(response, kDeleteRingError);
        return 0;
    }
    const std::string current = stored("Ringtype");
    // The stored ring may be the bare name or the full posted text, and the replacement keeps the
    // same form: a stored "a.wav" becomes "Ring1.wav", a stored "Config:a.wav" becomes
    // "Resource:Ring1.wav". A stored ring that matches neither is left alone. Doing this before
    // the unlink keeps the setting from naming a file that is already gone.
    if (current == name) {
        writeConfigOperate(FILETYPE_PHONE, "Ringtype", "Ring1.wav", 0);
    } else if (current == posted) {
        writeConfigOperate(FILETYPE_PHONE, "Ringtype", "Resource:Ring1.wav", 0);
    }
    // The result is not examined, so the message and the redirect follow even if there was no such
    // file.
    rootfs_unlink((std::string(kUserRings) + name).c_str());
    post_to(kPhoneThread, BROAD_MSG_CONFIG_CHANGE, ST_RINGFILE, 0);
    redirectToLoad(response, 0);
    return 1;
}

// Expects "origin:name" and accepts only the origin "Config", the user's own files. A missing
// parameter becomes empty text and fails for want of a colon. Unlike in deleteRing(), a refusal is
// only logged and returns 0 without a notice.
int SettingsPreferenceServlet::deleteWallpaper(HttpRequest* request, HttpResponse* response) {
    const char* value = request->getParameter("Wallpapertype");
    const std::string posted = value != nullptr ? value : "";
    // The first colon separates the parts: "Config:sky.png" gives "Config" and "sky.png", and
    // "Config:a:b.png" gives the name "a:b.png".
    const std::size_t colon = posted.find(':');
    if (colon == std::string::npos) {
        WebDebug::info("Wallpaper name error.");
        return 0;
    }
    const std::string origin = posted.substr(0, colon);
    const std::string name = posted.substr(colon + 1);
    if (origin != "Config") {
        WebDebug::info("False:only can remove config Wallpaper.");
        return 0;
    }
    if (!deletable_name(name)) {
        WebDebug::info("Wallpaper name error.");
        return 0;
    }
    WebDebug::info("expand=%s,name=%s", origin.c_str(), name.c_str());
    // The stored value includes the origin, so it is compared with the whole posted text rather
    // than the name. A wallpaper in use is replaced in the store before its file is removed.
    if (stored("CurrentWallpaper") == posted) writeConfigOperate(FILETYPE_PHONE, "CurrentWallpaper", "pictures (01).png", 0);
    rootfs_unlink((std::string(kUserWallpapers) + name).c_str());
    post_to(kPhoneThread, BROAD_MSG_CONFIG_CHANGE, ST_WALLPAPER, 1);
    redirectToLoad(response, 0);
    return 1;
}

// Each call creates a new servlet and passes the pointer to the caller; extern "C" keeps the
// function's name unmangled.
extern "C" HttpServlet* createSettingsPreferenceServlet() { return new SettingsPreferenceServlet(); }
