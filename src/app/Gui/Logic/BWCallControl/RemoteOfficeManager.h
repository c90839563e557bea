#pragma once
// Remote office per account: the state and number the server reported last (or that a change
// set), and the requests that read and set them. Main thread only.
#include <map>

#include "BWCallControlRecords.h"
#include "ORVLib/_chString.h"
#include "XSIActionCmdBase.h"

class CRemoteOfficeManager {
public:
    using String = ORV_StringHelper::chReferenceStringT<char>;

    static CRemoteOfficeManager* GetInstance();

    // Start a request; true when it was started. Its outcome arrives as a notification.
    bool QueryRemoteOffice(int lineId);
    // An empty number is sent as nil.
    bool SetRemoteOffice(bool state, String number, int lineId);

    // The cached entry of the line (inactive, no number when nothing is known); true.
    bool GetRemoteOfficeInfo(SRemoteOffice& info, int lineId);
    void SaveRemoteOffice(bool state, String number, int lineId);

    // Cancels every pending remote office request, silently.
    void CancelRequest();
    // The common start: false, without a request, for no method; else whether the request helper
    // started it.
    bool ExecCmd(EActionMethod method, int lineId, bool state, String number);

private:
    CRemoteOfficeManager() = default;

    String m_strGroupName = "RemoteOffice";
    std::map<int, SRemoteOffice> m_mapRemoteOffice;
};
