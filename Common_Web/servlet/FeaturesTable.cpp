// The key-table feature pages: their keys, items and notices.
#include "FeaturesTable.h"

#include <cstdlib>
#include <cstring>

#include "WebPageDefs.h"
#include "WebPageHelpers.h"

namespace {

// Builds each simple feature page from tables of configuration keys and item names, a notice area
// and a rule for when to announce. The constructors hand this to FeaturesPageServlet, which then
// does the loading, storing, announcing and redirecting. Pages with special needs replace one
// step: audio can end a write with a restart, Bluetooth sends its switch to a worker thread, and
// transfer stores its keys in two groups.
constexpr WPARAM ST_CALLWAITING = 11;
constexpr WPARAM ST_SIP_ADVANCED = 28;
constexpr WPARAM ST_INTERCOM = 29;
constexpr WPARAM ST_ACTIONURL = 38;
constexpr WPARAM ST_ACD = 39;
// To the Bluetooth worker: apply the stored "BluetoothSwitch".
constexpr MSGID BT_CMD_ENABLE_FROM_WEB = 0xA59;
// The name under which storeValues() of the Bluetooth page looks up the thread that gets its
// message.
constexpr const char* kBluetoothThread = "bluetooththread";

const char* const kAcdKeys[] = {"EnableACDAutoAvailable", "ACDAutoAvailableTime"};
const char* const kAcdItems[] = {"FeaturesACDAutoAvailable", "FeaturesACDAutoAvailableTimer"};

// Loaded and written alike. Positions here do not correspond to those in the item list: index 17
// is "AUTransferCall" here and "FeaturesNoAnswerForwardOff" there.
const char* const kActionUrlKeys[] = {
    "AUSetupCompleted",   "AULogOn",          "AULogOff",          "AURegisterFailed",    "AUOffHook",
    "AUOnHook",           "AUIncomingCall",   "AUCallOut",         "AUEstablished",       "AUTerminated",
    "AUOpenDnd",          "AUCloseDnd",       "AUOpenAlwaysForward", "AUCloseAlwaysForward", "AUOpenBusyForward",
    "AUCloseBusyForward", "AUOpenNoAnswerForward", "AUTransferCall", "AUBlindTransfer",   "AUAttendedTransfer",
    "AUHold",             "AUUnHold",         "AUMute",            "AUUnMute",            "AUMissedCall",
    "AUIpChanged",        "AUIdleToBusy",     "AUBusyToIdle",      "AUCloseNoAnswerForward", "AUAnswerNewInCall",
    "AURejectIncomingCall", "AUTransferFinished", "AUTransferFailed", "AUForwardIncomingCall"};
const char* const kActionUrlItems[] = {
    "FeaturesSetupComplete",   "FeaturesLogOn",          "FeaturesLogOff",           "FeaturesRegisterFail",
    "FeaturesOffHook",         "FeaturesOnHook",         "FeaturesIncomingCall",     "FeaturesOutgoingCall",
    "FeaturesCallEstablish",   "FeaturesCallTerminated", "FeaturesDNDOn",            "FeaturesDNDOff",
    "FeaturesForwardOnCode",   "FeaturesForwardOffCode", "FeaturesBusyForwardOn",    "FeaturesBusyForwardOff",
    "FeaturesNoAnswerForwardOn", "FeaturesNoAnswerForwardOff", "FeaturesTransferCall", "FeaturesBlindTransferCall",
    "FeaturesAttendedTransferCall", "FeaturesHold",      "FeaturesUnhold",           "FeaturesMute",
    "FeaturesUnmute",          "FeaturesMissedCall",     "FeaturesIdletoBusy",       "FeaturesBusytoIdle",
    "FeaturesIPChange"};

const char* const kAudioKeys[] = {"CallWaitingToneSwitch", "VolumeButtonSoundOn", "VolumeSendKeySoundOn",
                                  "ReDialtoneNumber", "RingerDevice"};
// The three send-volume items have no key in kAudioKeys, so this page's key table neither loads
// nor stores a volume.
const char* const kAudioItems[] = {"FeaturesCallWaitingTone",    "FeaturesButtonSound",       "FeaturesSendSound",
                                   "FeaturesRingerDev",          "FeaturesHeadsetSendVolume", "FeaturesHandsetSendVolume",
                                   "FeaturesHandfreeSendVolume", "FeaturesRedialTone"};

const char* const kBluetoothKeys[] = {"BluetoothSwitch"};

// The general page writes these ten keys too, also without a notice, so a key added or renamed
// here usually concerns both pages.
const char* const kPickupWrite[] = {"GPickupSwitch",     "GPickupCode",        "DPickupSwitch",
                                    "DPickupCode",       "PickupAllowBlfRing", "IndicationBLFPickup",
                                    "CallParkSwitch",    "GroupCallParkSwitch", "CallParkVisualNotifySwitch",
                                    "CallParkRingNotifyType"};
// The written keys plus "BSFTActive", which the page reads but does not store when posted.
const char* const kPickupLoad[] = {"GPickupSwitch",     "GPickupCode",        "DPickupSwitch",
                                   "DPickupCode",       "PickupAllowBlfRing", "IndicationBLFPickup",
                                   "CallParkSwitch",    "GroupCallParkSwitch", "CallParkVisualNotifySwitch",
                                   "CallParkRingNotifyType", "BSFTActive"};
const char* const kPickupItems[] = {"FeaturesCallPickup", "FeaturesCallPark"};

const char* const kIntercomKeys[] = {"IntercomAllowance", "IntercomBargeSwitch", "IntercomMuteSwitch",
                                     "IntercomToneSwitch"};
const char* const kIntercomItems[] = {"FeaturesAllowIntercom", "FeaturesIntercomMute", "FeaturesIntercomTone",
                                      "FeaturesIntercomBarge"};

// Stored by a separate call whose result is not used, so a change of these keys alone sends no
// notice.
const char* const kTransferGroupA[] = {"OnhookAttendTranSwitch", "TransferModeViaDsskey"};
// The page's write keys. Their store result decides whether the change is broadcast.
const char* const kTransferGroupB[] = {"OnhookBlindTranSwitch", "SemiAttendedTranSwitch", "TranAfterConfExitSwitch"};
// Both groups together, because the page shows all five keys although it writes them in two calls.
const char* const kTransferLoad[] = {"SemiAttendedTranSwitch", "OnhookBlindTranSwitch", "OnhookAttendTranSwitch",
                                     "TranAfterConfExitSwitch", "TransferModeViaDsskey"};
const char* const kTransferItems[] = {"FeaturesSemiAttendTransfer",        "FeaturesSemiAttendTransOnHook",
                                      "FeaturesBlindTranOnhook",           "FeaturesTransferonConferenceHangup",
                                      "FeaturesDsskeyBlindTran",           "FeaturesTransferModeViaDsskey"};

// Null, as for a parameter that was not posted, compares as false.
bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

// A page over one key table, loaded and written alike unless `load` differs.
ConfigPageServlet::Page feature_page(const char* id, const char* logName, const FeatureTabs& tabs,
                                     ConfigPageServlet::KeyTable keys, ConfigPageServlet::KeyTable items, WPARAM area,
                                     ConfigPageServlet::Announce announce) {
    ConfigPageServlet::Page page;
    page.id = id;
    page.logName = logName;
    // One table serves both directions. Pages that load more than they write replace loadKeys
    // after this function returns.
    page.loadKeys = keys;
    page.writeKeys = keys;
    // Keeps a pointer into the caller's array instead of the names themselves, so `tabs` must live
    // as long as the page. That is why every constructor below holds its tabs in a static.
    page.navigationKeys = {tabs.data(), static_cast<int>(tabs.size())};
    page.itemKeys = items;
    page.area = area;
    page.announce = announce;
    return page;
}

using Announce = ConfigPageServlet::Announce;
using Notice = FeaturesPageServlet::Notice;

}  // namespace

// Resubmitting unchanged values sends no notice, since OnChange needs a positive store result.
FeaturesACDServlet::FeaturesACDServlet()
    : FeaturesPageServlet([] {
          static const FeatureTabs tabs = FeatureNavigation("features-acd");
          return feature_page("features-acd", "FeaturesACDServlet", tabs, tableOf(kAcdKeys), tableOf(kAcdItems), ST_ACD,
                              Announce::Post);
      }(),
                          Notice::OnChange) {}

// Always announces, so a write that changes no URL still broadcasts ST_ACTIONURL.
FeaturesActionurlServlet::FeaturesActionurlServlet()
    : FeaturesPageServlet([] {
          static const FeatureTabs tabs = FeatureNavigation("features-actionurl");
          return feature_page("features-actionurl", "FeaturesActionurlServlet", tabs, tableOf(kActionUrlKeys),
                              tableOf(kActionUrlItems), ST_ACTIONURL, Announce::Broadcast);
      }(),
                          Notice::Always) {}

// Announces under the call-waiting area, 11, the same number the general page posts for its
// call-waiting keys. Always means that this happens even when no audio key changed.
FeaturesAudioServlet::FeaturesAudioServlet()
    : FeaturesPageServlet([] {
          static const FeatureTabs tabs = FeatureNavigation("features-audio");
          return feature_page("features-audio", "FeaturesAudioServlet", tabs, tableOf(kAudioKeys), tableOf(kAudioItems),
                              ST_CALLWAITING, Announce::Broadcast);
      }(),
                          Notice::Always) {}

// The audio keys are already stored at this point. With "reboot" equal to "true" the restart takes
// the place of both the broadcast and the redirect.
int FeaturesAudioServlet::finishWrite(HttpRequest* request, HttpResponse* response, bool changed) {
    if (!is(request->getParameter("reboot"), "true")) return FeaturesPageServlet::finishWrite(request, response, changed);
    RequestReboot(response, page().id);
    return 1;
}

// Area 0 is never announced, because the notice is Never and storeValues() informs the worker
// itself. The item table is empty, as showItemsByLevel() does not use one.
FeaturesBluetoothServlet::FeaturesBluetoothServlet()
    : FeaturesPageServlet([] {
          static const FeatureTabs tabs = FeatureNavigation("features-bluetooth");
          return feature_page("features-bluetooth", "FeaturesBluetoothServlet", tabs, tableOf(kBluetoothKeys), {}, 0,
                              Announce::Post);
      }(),
                          Notice::Never) {}

// Replaces the inherited text by item table with what AddDevType() adds to the list.
TMPL_varlist* FeaturesBluetoothServlet::showItemsByLevel(TMPL_varlist* list, HttpRequest* request) {
    return AddDevType(list);
}

// Does nothing when the switch was not posted, and sends no message when the store reports no
// change. The store comes first because the worker is asked to apply the stored value.
int FeaturesBluetoothServlet::storeValues(HttpRequest* request, int account) {
    const char* value = request->getParameter("BluetoothSwitch");
    if (value == nullptr || writeConfigOperate(FILETYPE_PHONE, "BluetoothSwitch", value, 0) <= 0) return 0;
    // The new value also travels as wParam: "1" arrives as 1, and a text without leading digits as
    // 0.
    msgPostMsgToThread(msgGetThreadByName(kBluetoothThread), BT_CMD_ENABLE_FROM_WEB, std::strtol(value, nullptr, 10), 0);
    return 1;
}

// Never announces: the keys are stored and the browser is redirected, but no thread is told.
FeaturesCallpickupServlet::FeaturesCallpickupServlet()
    : FeaturesPageServlet([] {
          static const FeatureTabs tabs = FeatureNavigation("features-callpickup");
          Page page = feature_page("features-callpickup", "FeaturesCallpickupServlet", tabs, tableOf(kPickupWrite),
                                   tableOf(kPickupItems), 0, Announce::Post);
          // Replaces only the load table; writeKeys stays on the ten keys without "BSFTActive".
          page.loadKeys = tableOf(kPickupLoad);
          return page;
      }(),
                          Notice::Never) {}

// FeatureNavigation() uses a different order for this page: intercom, general, audio, forward,
// transfer and so on.
FeaturesIntercomServlet::FeaturesIntercomServlet()
    : FeaturesPageServlet([] {
          static const FeatureTabs tabs = FeatureNavigation("features-intercom");
          return feature_page("features-intercom", "FeaturesIntercomServlet", tabs, tableOf(kIntercomKeys),
                              tableOf(kIntercomItems), ST_INTERCOM, Announce::Post);
      }(),
                          Notice::OnChange) {}

// Group B goes in as the key table, so the inherited store writes these three keys and its result
// drives the broadcast of ST_SIP_ADVANCED.
FeaturesTransferServlet::FeaturesTransferServlet()
    : FeaturesPageServlet([] {
          static const FeatureTabs tabs = FeatureNavigation("features-transfer");
          Page page = feature_page("features-transfer", "FeaturesTransferServlet", tabs, tableOf(kTransferGroupB),
                                   tableOf(kTransferItems), ST_SIP_ADVANCED, Announce::Broadcast);
          // Without this the page would load only the three keys of group B.
          page.loadKeys = tableOf(kTransferLoad);
          return page;
      }(),
                          Notice::OnChange) {}

// Stores group A first and returns only the result for group B. If just "TransferModeViaDsskey"
// changes, it is stored, but the return value reports no change and nothing is broadcast; the
// redirect follows either way.
int FeaturesTransferServlet::storeValues(HttpRequest* request, int account) {
    // The 2 is the length of kTransferGroupA and must follow it when a key is added.
    writeConfigOperate(FILETYPE_PHONE, kTransferGroupA, 2, request, 0);
    return ConfigPageServlet::storeValues(request, account);
}

// C linkage gives each of these factories a plain symbol name without C++ mangling. Each call
// creates a new servlet that nothing here keeps or deletes, so it is left to the caller.
extern "C" HttpServlet* createFeaturesACDServlet() { return new FeaturesACDServlet(); }
extern "C" HttpServlet* createFeaturesActionurlServlet() { return new FeaturesActionurlServlet(); }
extern "C" HttpServlet* createFeaturesAudioServlet() { return new FeaturesAudioServlet(); }
extern "C" HttpServlet* createFeaturesBluetoothServlet() { return new FeaturesBluetoothServlet(); }
extern "C" HttpServlet* createFeaturesCallpickupServlet() { return new FeaturesCallpickupServlet(); }
extern "C" HttpServlet* createFeaturesIntercomServlet() { return new FeaturesIntercomServlet(); }
extern "C" HttpServlet* createFeaturesTransferServlet() { return new FeaturesTransferServlet(); }
