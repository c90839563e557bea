// The XML browser's manager.
#include "XMLBrowserManager.h"

#include <dlfcn.h>

#include <atomic>

#include "BackLightInterface.h"
#include "ElementManager.h"
#include "ElementStatus.h"
#include "VoiceChannelInterface.h"
#include "XMLBrowserLoadMng.h"
#include "XmlBrowserInterface.h"
#include "XmlBrowserLog.h"
#include "knobstore.h"
#include "orv_file.h"
#include "orvmsghandler.h"
#include "rootfs.h"

namespace {

// Guards and forwards what reaches the XML browser. Local callers come through Enter and OnAction,
// while pushed objects arrive as messages in ProcessMSG, which stores each in a fresh load file
// and has it parsed. Both paths end in CElementManager, whose screen objects call back here to
// redraw, show tips or beep. IsAllowShowXML gates Enter, GetData and UpdateWnd by the call state,
// which is looked up at run time. The only state here is the file-name counter and two cached
// function pointers.
constexpr MSGID PHONE_MSG_PUSH_XML = 0x3001a;
constexpr MSGID PHONE_MSG_XML_SIP_NOTIFY = 0xa0021;
constexpr char kWebPushFile[] = "/tmp/XmlBrowserFile.xml";
constexpr int kUniqueNames = 200;
constexpr int kParseOnly = 2;
// Both option bits: 1 downloads and 2 parses what arrived. A pushed object is a local file already
// and needs bit 2 alone.
constexpr int kDownloadAndParse = 3;
// The beep: tone 4 for 500 ms on the hands-free channel with the engine's strategy 1.
constexpr TONE_TYPE kBeepTone = TONE_CALL_WAITING;
constexpr int kBeepMs = 500;

int g_unique_name = 0;

// The call logic's entry of that name, once it is found.
bool ask_call_logic(const char* name, std::atomic<xmlbrowserx_call_fn>& entry) {
    // A failed lookup stores null, so the next call looks again; a call logic that is loaded later
    // is still found. Once found, the pointer is reused without dlsym.
    xmlbrowserx_call_fn call = entry.load();
    if (call == nullptr) {
        call = reinterpret_cast<xmlbrowserx_call_fn>(dlsym(RTLD_DEFAULT, name));
        entry.store(call);
    }
    return call != nullptr && call();
}

}  // namespace

CXMLBrowserManager* CXMLBrowserManager::GetInstance() {
    static CXMLBrowserManager manager;
    return &manager;
}

void CXMLBrowserManager::Init() {
    OrvMsgHandler_RegisterMsgHandle(TM_TIMER, TM_TIMER, OnTimer);
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_PUSH_XML, PHONE_MSG_PUSH_XML, ProcessMSG);
    OrvMsgHandler_RegisterMsgHandle(PHONE_MSG_XML_SIP_NOTIFY, PHONE_MSG_XML_SIP_NOTIFY, ProcessMSG);
}

bool CXMLBrowserManager::Enter(const char* url, bool exitCurrent) {
    if (url == nullptr || !IsAllowShowXML()) return false;
    // Closing has to come before the load, because Exit deletes every screen object. If the load
    // then does not start, the earlier screens are gone all the same.
    if (exitCurrent) OnAction(-1, XB_ACTION_EXIT, nullptr);
    // A load that did not start would leave the loading tip up for good.
    if (!CElementManager::GetInstance()->LoadElement(url, kDownloadAndParse)) return false;
    ShowMessageBox(XB_TIP_LOADING, 0);
    return true;
}

void CXMLBrowserManager::Exit() {
    CElementManager::GetInstance()->DeleteAllElement();
    UpdateWnd();
}

bool CXMLBrowserManager::OnAction(int elementId, XB_ACTION_TYPE action, void* data) {
    if (action == XB_ACTION_EXIT) {
        Exit();
        return true;
    }
    return CElementManager::GetInstance()->OnAction(elementId, action, data);
}

bool CXMLBrowserManager::GetData(XMLLogicToUIData& data) {
    return IsAllowShowXML() && CElementManager::GetInstance()->GetToUIData(data);
}

bool CXMLBrowserManager::IsAllowShowXML() const {
    // A ringing call blocks XML screens whatever the setting says; the setting matters only for
    // the other calls.
    if (CallPlayingRing()) return false;
    return !(CallSessionExists() && configParser_GetConfigInt("PushXMLBlockInCalling") == 1);
}

void CXMLBrowserManager::UpdateWnd() {
    if (IsAllowShowXML())
        XmlBrowserUI_UpdateWnd();
    else
        XB_LOG(LOGSINK_NORMAL, "XMLBrowser: no allow to display !\n");
}

void CXMLBrowserManager::DestroyWnd() { XmlBrowserUI_ExitXBDlg(-1, true); }

void CXMLBrowserManager::OnDeleteElement(int elementId) { XmlBrowserUI_ExitXBDlg(elementId, false); }

void CXMLBrowserManager::ShowMessageBox(XB_TIP_TYPE tip, unsigned durationMs) {
    XmlBrowserUI_ShowMessage(tip, durationMs);
}

void CXMLBrowserManager::ExitMessageBox() { XmlBrowserUI_DestroyMessage(); }

void CXMLBrowserManager::PlayBeep() {
    if (CallSessionExists()) return;
    XB_LOG(LOGSINK_NORMAL, "PlayBeep\n");
    voice_PlayTone(kBeepTone, kBeepMs, CHANNEL_HANDFREE, 1);
}

void CXMLBrowserManager::StopBeep() {
    XB_LOG(LOGSINK_NORMAL, "StopBeep\n");
    voice_StopTone(kBeepTone);
}

bool CXMLBrowserManager::CancelDownLoad() { return CXMLBrowserLoadMng::GetInstance()->CancelLoad(); }

bool CXMLBrowserManager::CallSessionExists() {
    // Each query keeps its own cached pointer, as the two names lead to different functions.
    static std::atomic<xmlbrowserx_call_fn> entry{nullptr};
    return ask_call_logic(XMLBROWSERX_SESSION_EXIST, entry);
}

bool CXMLBrowserManager::CallPlayingRing() {
    static std::atomic<xmlbrowserx_call_fn> entry{nullptr};
    return ask_call_logic(XMLBROWSERX_SESSION_PLAYING_RING, entry);
}

std::string CXMLBrowserManager::GetUniqueFileName() {
    // The counter holds the last number given out: after 200 it goes back to 0 and the increment
    // yields 1. A name therefore comes round after 200 calls, and its old file may still exist.
    if (g_unique_name > kUniqueNames - 1) g_unique_name = 0;
    const std::string name = "/tmp/XmlBrowserFile" + std::to_string(++g_unique_name) + ".xml";
    XB_LOG(LOGSINK_NORMAL, "GetFileName(%s)\n", name.c_str());
    return name;
}

int CXMLBrowserManager::OnTimer(ORV_MsgQueueHelper::msgObject& msg) {
    return CElementStatus::OnTimer(static_cast<unsigned>(msg.wParam)) ? 1 : 0;
}

int CXMLBrowserManager::ProcessMSG(ORV_MsgQueueHelper::msgObject& msg) {
    XB_LOG(LOGSINK_NORMAL, "Receive Message: (0x%X)\n", static_cast<unsigned>(msg.message));
    CXMLBrowserManager* manager = GetInstance();
    std::string name;
    if (msg.message == PHONE_MSG_PUSH_XML) {
        manager->Exit();
        backlight_Reset();
        name = GetUniqueFileName();
        XB_LOG(LOGSINK_NORMAL, "Rename file (%s)to(%s)\n", kWebPushFile, name.c_str());
        // Without a pushed file an earlier object of that name must not be shown instead.
        if (rootfs_rename(kWebPushFile, name.c_str()) != 0) rootfs_unlink(name.c_str());
    } else if (msg.message == PHONE_MSG_XML_SIP_NOTIFY) {
        // Both refusals come before Exit, so a refused notify leaves the current screens and the
        // backlight alone.
        if (configParser_GetConfigInt("EnableSIPNotifyPushXML") != 1) {
            XB_LOG(LOGSINK_WARNING, "warning! not accept sip notify.\n");
            return -1;
        }
        if (msg.GetExtraData() == nullptr || msg.GetExtraSize() <= 0) return -1;
        manager->Exit();
        backlight_Reset();
        name = GetUniqueFileName();
        if (!ORV_FileHelper::orvWriteBinFile(name.c_str(), msg.GetExtraData(),
                                             static_cast<std::size_t>(msg.GetExtraSize()))) {
            XB_LOG(LOGSINK_WARNING, "XMLBrowser: cannot write (%s)\n", name.c_str());
            // Removes a partly written object or an older one of the same name, so that neither is
            // parsed in place of the new one.
            rootfs_unlink(name.c_str());
        }
    } else {
        return 0;
    }
    // Runs even when storing the object failed; the parse job then finds no file and ends with
    // kFileMissing. The return value 1 says that the message was handled, not that an object was
    // loaded.
    CElementManager::GetInstance()->LoadElement(name.c_str(), kParseOnly);
    return 1;
}
