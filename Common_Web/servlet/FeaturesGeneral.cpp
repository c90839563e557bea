// FeaturesGeneralServlet: the general keys and their notices, the session time-out, the logo.
#include "FeaturesGeneral.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "LoginServlet.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebUpload.h"
#include "boardctl.h"
#include "knobstore.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Turns a posted form into stored phone settings and swaps the idle-screen logo. On a write, the
// inherited writeConfig() refuses during a call, then runs storeValues() and finishWrite().
// Storing happens in groups so that each receiver hears only about its own keys, which is why the
// page itself is set to announce nothing. The logo operations arrive through runOperation() and
// work on files: an upload is staged under /tmp, checked against the model and the free space, and
// only then replaces the installed logo.
constexpr MSGID PHONE_MSG_WEB_BLFLISTCONFIG_CHANGE = 0x30029;
constexpr WPARAM ST_FORWARD = 1;
constexpr WPARAM ST_CALLWAITING = 11;
constexpr WPARAM ST_VOICE = 17;
constexpr WPARAM ST_LOGO = 21;
constexpr WPARAM ST_AUTOREDIAL = 26;
constexpr WPARAM ST_SIP_ADVANCED = 28;
constexpr WPARAM ST_CALLCOMPLETION = 32;
constexpr WPARAM ST_FEATURE_SYNC = 37;
constexpr WPARAM ST_SAVE_CALLLOG = 40;
constexpr WPARAM ST_MULTICAST = 42;
constexpr WPARAM ST_POWER_LIGHT = 90;
// The one account section that holds "AccountAutoAnswerSwitch" for this page. Loading and storing
// both use it, so the two must stay on the same number.
constexpr int kAutoAnswerAccount = 6;

constexpr const char* kPictures = "/config/Pics/";
constexpr const char* kLogo = "/config/Pics/logo.dob";
// A received logo waits here while logo_fits() checks it, so a logo that is refused never touches
// the installed one.
constexpr const char* kStagedLogo = "/tmp/logo.dob";
// Both the call that receives the upload and the one that looks up its path get this pattern, so
// they must be given the same one.
constexpr const char* kLogoPattern = "/tmp/logofile_XXXXXX";
constexpr const char* kResultTemplate = "/phone/www/WEB-INFO/template/upload-result.htm";

// The logo models by model code and the largest logo dimensions they show.
struct LogoModel {
    int phoneType;
    int width;
    int height;
};
// Searched from the top by GetPhoneType() code. A model without a row has no size limit and its
// page hides the logo setting, so supporting another logo model starts with a row here.
constexpr LogoModel kLogoModels[] = {{28, 132, 64}, {29, 132, 64}, {32, 236, 82}};

// Keys the base class stores in one go, with no notice. The keys of the notice groups are left out
// on purpose: storeValues() writes them separately because it needs a result for each group.
const char* const kPlainKeys[] = {
    "HotlineNumber",       "HotlineDelay",         "BusytoneDelay",       "NormalRefuseCode",
    "DNDRefuseCode",       "HistorySavedSwitch",   "EnableHideDTMF",      "EnableDTMFDelay",
    "PlayHoldToneSwitch",  "PlayHoldToneDelay",    "LocalDtmfTone",       "AutoAnswerDelay",
    "HeadsetPriorSwitch",  "EnableDTMFReplaceTran", "TransferDTMF",       "ReLogOffTime",
    "PSWDialPrefix",       "PSWDialLength",        "EnablePSWDial",       "EnableSendPoundKey",
    "AllowMute",           "HeadsetTrainingSwitch", "PushXMLBlockInCalling", "CalllogShowNumEnable",
    "KeyAsSendSwitch",     "DialNowDelay",         "GPickupSwitch",       "GPickupCode",
    "DPickupSwitch",       "DPickupCode",          "PickupAllowBlfRing",  "IndicationBLFPickup",
    "CallParkSwitch",      "GroupCallParkSwitch",  "CallParkVisualNotifySwitch", "AllowTransExistCall",
    "CallParkRingNotifyType", "DiversionEnable",   "EnableDirectIPCall",  "CallNumFilter",
    "EnableVoiceMailTone", "DhcpHostnameValue"};
// Everything the page reads from the phone configuration: the plain keys, the keys of the notice
// groups and "BLFLedOffInIdle". "SpecialAutoAnswerTone" and "BSFTActive" are only loaded; no write
// of this servlet stores them.
const char* const kLoadKeys[] = {
    "CallWaitingSwitch",   "HotlineNumber",        "HotlineDelay",        "BusytoneDelay",
    "NormalRefuseCode",    "DNDRefuseCode",        "CallCompletionSwitch", "CalllogShowNumEnable",
    "BroadsoftFeatureKeySync", "HistorySavedSwitch", "EnableHideDTMF",    "EnableDTMFDelay",
    "ClosePowerLight",     "LocalDtmfTone",        "PlayHoldToneSwitch",  "PlayHoldToneDelay",
    "AutoAnswerDelay",     "HeadsetPriorSwitch",   "EnableDTMFReplaceTran", "TransferDTMF",
    "ReLogOffTime",        "LCDLogo",              "PSWDialPrefix",       "PSWDialLength",
    "EnablePSWDial",       "AutoRedialSwitch",     "AutoRedialInterval",  "AutoRedialTimes",
    "PayloadType",         "EnableSendPoundKey",   "PushXMLBlockInCalling", "AllowMute",
    "SaveCallHistory",     "Deal180After183",      "LogonWizard",         "HeadsetTrainingSwitch",
    "KeyAsSendSwitch",     "DialNowDelay",         "SipReservePound",     "SipRFC2543Hold",
    "SipUseOutBoundInDialog", "SpecialAutoAnswerTone", "Dtmfrep",         "ForwardInternationalEnable",
    "GPickupSwitch",       "GPickupCode",          "DPickupSwitch",       "DPickupCode",
    "PickupAllowBlfRing",  "IndicationBLFPickup",  "CallWaitingOnCode",   "CallWaitingOffCode",
    "CallParkSwitch",      "GroupCallParkSwitch",  "CallParkVisualNotifySwitch", "CallParkRingNotifyType",
    "DiversionEnable",     "AllowTransExistCall",  "BLFLedOffInIdle",     "EnableDirectIPCall",
    "CallNumFilter",       "BSFTActive",           "TextLogo",            "EnableVoiceMailTone",
    "DhcpHostnameValue"};
const char* const kItems[] = {
    "FeaturesCallWaiting",        "FeaturesAutoRedial",          "FeaturesAutoRedialInterval",
    "FeaturesAutoRedialTimes",    "FeaturesKeyasSend",           "FeaturesReservePound",
    "FeaturesHotlineNumber",      "FeaturesHotlineDelay",        "FeaturesBusytoneDelay",
    "FeaturesReturnCodeRefuse",   "FeaturesReturnCodeDND",       "FeaturesCallCompletion",
    "FeaturesTimeOutforDialNow",  "FeaturesRFC2543Hold",         "FeaturesUseOutboundinDialog",
    "FeaturesIsDeal180",          "FeaturesLogonWizard",         "FeaturesPswPrefix",
    "FeaturesPswLength",          "FeaturesPswDial",             "FeaturesSaveCallHistory",
    "FeaturesDTMFRepetition",     "FeaturesUseLogo",             "FeatureKeySynchronisation",
    "FeaturesClosePowerLight",    "FeaturesMulticastCodec",      "FeaturesPlayHoldTone",
    "FeaturesPlayHoldToneDelay",  "FeaturesAutoAnswerDelay",     "FeaturesAllowMute",
    "FeaturesDTMFReplaceTran",    "FeaturesSendPoundKey",        "FeaturesHeadsetPrior",
    "FeaturesFwdInternational",   "FeaturesReLogOffTime",        "FeaturesSuppressDTMFDisplay",
    "FeaturesSuppressDTMFDisplayDelay", "FeaturesDualHeadset",   "FeaturesTranSendDTMF",
    "FeaturesDiversionHistoryInfo"};
// The values of "q" that onRequest() lets through besides "load" and "write". A new entry also
// needs its own branch in runOperation(), which takes every name other than "uploadLogo" as a
// deletion.
constexpr ConfigPageServlet::Operation kOperations[] = {{"uploadLogo", ConfigPageServlet::Access::Write},
                                                        {"delete", ConfigPageServlet::Access::Write}};

// A group of keys that tells its receivers when one of them changed.
struct NoticeGroup {
    // Unused slots are null and end the list for count_of(). A group may fill all five, as the SIP
    // group does, and then the array bound ends it.
    const char* keys[5];
    // Sent as wParam of BROAD_MSG_CONFIG_CHANGE, which tells the receiver which settings to look
    // at.
    WPARAM area;
    // True sends the notice to all broadcast receivers, false to the phone thread alone.
    bool broadcast;
    const char* log;  // or null
};
const char* const* keys_of(const NoticeGroup& group) { return group.keys; }
int count_of(const NoticeGroup& group) {
    // Counts up to the first null: the call-waiting group gives 3 and the SIP group gives 5. The
    // test against 5 must come first, or a full group would be read past its end.
    int count = 0;
    while (count < 5 && group.keys[count] != nullptr) ++count;
    return count;
}
// In the order they are stored; the session time-out follows the first.
constexpr NoticeGroup kForwardGroup = {{"ForwardInternationalEnable"}, ST_FORWARD, true, nullptr};
// Each group is stored by a call of its own and sends at most one notice, however many of its keys
// changed. "LCDLogo" and "TextLogo" are separate groups with the same area, so changing both posts
// ST_LOGO twice.
constexpr NoticeGroup kGroups[] = {
    {{"CallWaitingSwitch", "CallWaitingOnCode", "CallWaitingOffCode"}, ST_CALLWAITING, false, "call waitiing changed !"},
    {{"BroadsoftFeatureKeySync"}, ST_FEATURE_SYNC, true, nullptr},
    {{"LCDLogo"}, ST_LOGO, false, "LCDLogo Changed!"},
    {{"TextLogo"}, ST_LOGO, false, "TextLogo Changed!"},
    {{"CallCompletionSwitch"}, ST_CALLCOMPLETION, false, "ST_CALLCOMPLETION Changed"},
    {{"SaveCallHistory"}, ST_SAVE_CALLLOG, false, nullptr},
    {{"ClosePowerLight"}, ST_POWER_LIGHT, false, nullptr},
    {{"SipReservePound", "SipRFC2543Hold", "SipUseOutBoundInDialog", "Deal180After183", "LogonWizard"},
     ST_SIP_ADVANCED, true, nullptr},
    {{"PayloadType"}, ST_MULTICAST, true, nullptr},
    {{"AutoRedialInterval", "AutoRedialTimes", "AutoRedialSwitch"}, ST_AUTOREDIAL, false, nullptr},
    {{"Dtmfrep"}, ST_VOICE, true, nullptr},
};

// A missing request parameter is null and compares as false here, so callers need no check of
// their own.
bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

void post_phone(MSGID id, WPARAM wParam) { msgPostMsgToThread(msgGetThreadByName(kPhoneThread), id, wParam, 0); }

// A result of zero or less from the store ends the method without log or notice. The notice is
// sent only after the store call has returned.
void store_group(HttpRequest* request, const NoticeGroup& group) {
    if (writeConfigOperate(FILETYPE_PHONE, keys_of(group), count_of(group), request, 0) <= 0) return;
    if (group.log != nullptr) WebDebug::info("%s", group.log);
    if (group.broadcast) {
        msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, group.area, 0);
    } else {
        post_phone(BROAD_MSG_CONFIG_CHANGE, group.area);
    }
}

// Returns the row of this phone's model, or null when the model is not in the table. Callers use
// null both as "no logo setting" and as "no size limit".
const LogoModel* logo_model() {
    const int type = GetPhoneType();
    for (const LogoModel& model : kLogoModels) {
        if (model.phoneType == type) return &model;
    }
    return nullptr;
}

// A null result shows the template without a "result" variable; the upload uses that when no file
// was received.
void show_result(HttpResponse* response, const char* result) {
    response->setTemplate(kResultTemplate, result != nullptr ? TMPL_add_var(nullptr, "result", result, nullptr) : nullptr);
}

// Whether the staged logo fits the model and the free space; the staged file is removed when not.
bool logo_fits() {
    FILE* file = rootfs_fopen(kStagedLogo, "rb");
    if (file == nullptr) return true;  // the checks are skipped
    // Unsigned bytes matter: as signed values, a width such as 236 would turn negative and pass
    // every limit.
    unsigned char size[2] = {0, 0};
    const std::size_t read = std::fread(size, 1, sizeof size, file);
    std::fclose(file);
    struct stat st;
    // A failed stat counts as size 0, so the space test below then only asks for some free space.
    const long fileSize = rootfs_stat(kStagedLogo, &st) == 0 ? static_cast<long>(st.st_size) : 0;
    const long freeSize = GetPartionFreeSize(kPictures);
    WebDebug::info("lPartionFreeSize = %ld, lFileSize = %ld", freeSize, fileSize);
    const LogoModel* model = logo_model();
    // Applies only to a listed model and only when both bytes were read. The limits themselves are
    // allowed: on model 28 the bytes 132 and 64 fit, while a width of 133 is too large.
    const bool tooLarge = model != nullptr && read == sizeof size && (size[0] > model->width || size[1] > model->height);
    if (!tooLarge && fileSize < freeSize) return true;
    // The caller only reports "big" after a refusal, so the staged file has to be removed here.
    rootfs_unlink(kStagedLogo);
    return false;
}

}  // namespace

// Notice::Never, because storeValues() sends the notices group by group; the base class would add
// one for the whole page.
FeaturesGeneralServlet::FeaturesGeneralServlet()
    : FeaturesPageServlet([] {
          // Static because the page keeps a pointer into this array, which has to outlive the
          // lambda.
          static const FeatureTabs tabs = FeatureNavigation("features-general");
          Page page;
          page.id = "features-general";
          page.logName = "FeaturesGeneralServlet";
          page.loadKeys = tableOf(kLoadKeys);
          page.writeKeys = tableOf(kPlainKeys);
          page.navigationKeys = {tabs.data(), static_cast<int>(tabs.size())};
          page.itemKeys = tableOf(kItems);
          // The 2 is the length of kOperations and has to grow with it, or a new operation would
          // get the empty page.
          page.moreOperations = {kOperations, 2};
          return page;
      }(),
                          Notice::Never) {}

// "existLogo" is added only on a logo model whose logo file is present, so the template must cope
// with its absence. The auto-answer switch is an account key, so it cannot be in the load table
// and is read here from its fixed account, whatever `account` says.
TMPL_varlist* FeaturesGeneralServlet::addPageVariables(TMPL_varlist* list, HttpRequest* request, int account) {
    const bool logoModel = logo_model() != nullptr;
    list = TMPL_add_var(list, "userLogoHide", logoModel ? "false" : "true", "ColorfulScreen", "true", nullptr);
    if (logoModel && rootfs_access(kLogo, F_OK) == 0) list = TMPL_add_var(list, "existLogo", "true", nullptr);
    return readConfigOperate(FILETYPE_ACCOUNT, "AccountAutoAnswerSwitch", list, kAutoAnswerAccount);
}

// Stores the plain keys first, then the account switch, then the groups with their notices. It
// returns 0 even when something changed; that has no effect here, since the page's notice is
// Never.
int FeaturesGeneralServlet::storeValues(HttpRequest* request, int account) {
    ConfigPageServlet::storeValues(request, account);
    // A form without this field leaves the account's value as it is.
    if (request->getParameter("AccountAutoAnswerSwitch") != nullptr) {
        writeConfigOperate(FILETYPE_ACCOUNT, "AccountAutoAnswerSwitch", request, kAutoAnswerAccount);
    }
    store_group(request, kForwardGroup);
    const char* minutes = request->getParameter("ReLogOffTime");
    // With false no session is created, so the result can be null and is tested below.
    HttpSession* session = request->getSession(false);
    int seconds = 0;
    // The tests run from left to right, so the conversion never sees a null text. The time-out is
    // set in seconds and the log divides it back to minutes: 1800 is logged as 30. When a test
    // fails, as it does when the field was not posted, the session keeps its interval and the
    // write goes on.
    if (minutes != nullptr && session != nullptr && SessionIntervalOfMinutes(minutes, seconds)) {
        WebDebug::info("set web relog time : max time = %s int=%d", minutes, seconds / 60);
        session->setMaxInactiveInterval(seconds);
    } else {
        WebDebug::warn("PhoneFeaturesServlet::writeConfig() setMaxInactiveInterval failed!");
    }
    for (const NoticeGroup& group : kGroups) store_group(request, group);
    // Kept apart from the groups because its notice has a message of its own instead of
    // BROAD_MSG_CONFIG_CHANGE with an area.
    if (writeConfigOperate(FILETYPE_PHONE, "BLFLedOffInIdle", request, 0) > 0) {
        post_phone(PHONE_MSG_WEB_BLFLISTCONFIG_CHANGE, 0);
        WebDebug::info("BLF changed!!!");
    }
    return 0;
}

// Runs after the values are stored, so a restart comes up with the new settings. With "reboot"
// equal to "true" the notice page takes the place of the redirect.
int FeaturesGeneralServlet::finishWrite(HttpRequest* request, HttpResponse* response, bool changed) {
    if (!is(request->getParameter("reboot"), "true")) return FeaturesPageServlet::finishWrite(request, response, changed);
    RequestReboot(response, page().id);
    return 1;
}

int FeaturesGeneralServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    return is(name, "uploadLogo") ? UploadLogoFile(request, response) : DeleteLogoFile(request, response);
}

// Moves the upload in two steps: from its received name to the staged name, where logo_fits()
// looks for it, and from there to the installed name. Each failure removes the file of the step it
// stopped at and shows its own result text.
int FeaturesGeneralServlet::UploadLogoFile(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        show_result(response, "talking");
        return 1;
    }
    rootfs_mkdir_p(kPictures, 0755);
    request->receiveUploadFile(kLogoPattern);
    const char* received = ReceivedUploadPath(request, "logoFile", kLogoPattern);
    // values[1] is read only once a received path was found; otherwise the log shows empty names.
    const char** values = request->getParameterValues("logoFile");
    WebDebug::info("localName = %s, remote = %s", received != nullptr ? received : "",
                   received != nullptr && values[1] != nullptr ? values[1] : "");
    if (received == nullptr) {
        show_result(response, nullptr);
        return 1;
    }
    if (RenameUploadFile(received, kStagedLogo) != 1) {
        rootfs_unlink(received);
        show_result(response, "fail");
        return 1;
    }
    if (!logo_fits()) {
        show_result(response, "big");
        return 1;
    }
    // The old logo goes only after the new one has passed its checks, so a refused upload leaves
    // it in place.
    rootfs_unlink(kLogo);
    if (RenameUploadFile(kStagedLogo, kLogo) != 1) {
        rootfs_unlink(kStagedLogo);
        show_result(response, "fail");
        return 1;
    }
    // The notice below is sent whatever this store returns: a second upload leaves the key at "2"
    // although the picture is new.
    writeConfigOperate(FILETYPE_PHONE, "LCDLogo", "2", 0);
    post_phone(BROAD_MSG_CONFIG_CHANGE, ST_LOGO);
    show_result(response, "success");
    return 1;
}

// Clears the whole picture directory, not just logo.dob. A directory that cannot be opened is
// skipped, and the notice and the redirect still follow.
int FeaturesGeneralServlet::DeleteLogoFile(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    if (DIR* dir = rootfs_opendir(kPictures)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string path = std::string(kPictures) + entry->d_name;
            struct stat st;
            // The directory test also passes over "." and "..", and it keeps subdirectories. Since
            // lstat does not follow links, a symbolic link is removed itself and its target stays.
            if (rootfs_lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) rootfs_unlink(path.c_str());
        }
        closedir(dir);
    }
    post_phone(BROAD_MSG_CONFIG_CHANGE, ST_LOGO);
    redirectToLoad(response, 0);
    return 1;
}

extern "C" HttpServlet* createFeaturesGeneralServlet() { return new FeaturesGeneralServlet(); }
