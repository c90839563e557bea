#pragma once
// Personal simultaneous ring per account: the settings the server reported last (or that a change
// set), the account the user interface works on (the current line), and the requests that read and
// set the settings. Main thread only.
#include <map>

#include "BWCallControlRecords.h"
#include "ORVLib/_chString.h"
#include "XSIActionCmdBase.h"

class CSimultaneousRingManager {
public:
    using String = ORV_StringHelper::chReferenceStringT<char>;

    static CSimultaneousRingManager* GetInstance();

    // The line becomes the current line (also -1); starts a GET. True when started.
    bool QuerySimultaneousRing(int lineId);
    // A line other than -1 becomes the current line; starts a PUT of the settings for the current
    // line. True when started.
    bool SetSimultaneousRing(const SSimultaneousRing& settings, int lineId);
    // A line other than -1 becomes the current line; the cached settings of the current line, false
    // while there is none.
    bool GetSimultaneousRingInfo(SSimultaneousRing& settings, int lineId);
    // Replaces the cached settings of the line; the current line stays.
    void SaveSimultaneousRingInfo(const SSimultaneousRing& settings, int lineId);
    // Whether the number is exactly the address of one of the current line's cached locations.
    bool CheckNumberExit(const char* number);

    // Cancels every pending simultaneous ring request, silently.
    void CancelRequest();
    // The common start: false, without a request, for no method or a PUT without settings; else
    // whether the request helper started it.
    bool ExecCmd(EActionMethod method, int lineId, const SSimultaneousRing* settings);

private:
    CSimultaneousRingManager() = default;

    String m_strGroupName = "SimultaneousRing";
    std::map<int, SSimultaneousRing> m_mapSimultaneousRing;
    int m_nCurrentLineID = -1;
};
