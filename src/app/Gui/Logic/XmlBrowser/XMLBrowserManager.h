#pragma once
// The XML browser's manager: the entry points, the rule whether XML screens may be shown, the two
// push messages (0x3001a from the web pages with "/tmp/XmlBrowserFile.xml", 0xa0021 from the SIP
// program with the object as extra data) and the front of the outside XML-browser screens. It
// keeps nothing itself: the screen objects, the pending loads and the screens hold the state.
// Main thread only.
#include <string>

#include "XmlBrowserTypes.h"
#include "orv_msg.h"
#include "uistub_xmlbrowser.h"

class CXMLBrowserManager {
public:
    static CXMLBrowserManager* GetInstance();

    // Registers the handlers of the timer expiries and of the two push messages.
    void Init();
    // Loads the object at `url` and shows the loading tip; with exitCurrent the current XML
    // screens are closed first. Nothing while XML screens may not be shown; false then.
    bool Enter(const char* url, bool exitCurrent);
    // Deletes every screen object and updates the window.
    void Exit();
    // XB_ACTION_EXIT leaves the browser (true); any other action goes to the screen object.
    bool OnAction(int elementId, XB_ACTION_TYPE action, void* data);
    bool GetData(XMLLogicToUIData& data);
    // No ringing call, and no call at all while "PushXMLBlockInCalling" is 1.
    bool IsAllowShowXML() const;
    void UpdateWnd();
    void DestroyWnd();
    void OnDeleteElement(int elementId);
    void ShowMessageBox(XB_TIP_TYPE tip, unsigned durationMs);
    void ExitMessageBox();
    // The beep of an object, unless a call exists; its stop.
    void PlayBeep();
    void StopBeep();
    bool CancelDownLoad();

    // The call logic's state, through its run-time entries (false without the call logic).
    static bool CallSessionExists();
    static bool CallPlayingRing();

    // The next unique load file: "/tmp/XmlBrowserFile<n>.xml", n from 1 to 200 and round again.
    static std::string GetUniqueFileName();

    // Handler of TM_TIMER: whether the timer was a status message's.
    static int OnTimer(ORV_MsgQueueHelper::msgObject& msg);
    // Handler of the push messages: 1 handled, -1 refused, 0 another message.
    static int ProcessMSG(ORV_MsgQueueHelper::msgObject& msg);

private:
    CXMLBrowserManager() = default;
};
