#pragma once
// The lookup of the server's id of a local call: the user's calls ("calls"), then with several
// calls the details of one call at a time until one's remote party is the local call's.
//
// Lifetime: the park helper that starts a lookup owns it until it lets go (Release); each command
// of the lookup keeps it alive until the command ends. The lookup deletes itself when both are gone.
#include <deque>
#include <string>
#include <vector>

#include "CallParkActionCmd.h"

class CCallParkHelperBase;

class GetCallIDHelper {
public:
    GetCallIDHelper() = default;
    GetCallIDHelper(const GetCallIDHelper&) = delete;
    GetCallIDHelper& operator=(const GetCallIDHelper&) = delete;

    void SetLocalCallerId(int localCallId) { m_nLocalCallId = localCallId; }
    void GetCallID(CCallParkHelperBase* parkHelper, const std::string& remoteParty, int lineId);

    void OnCallsSummaryCallBack(const std::vector<std::string>& ids);
    void OnCallsDetialCallBark(const CallsDetial& details);
    // Asks for the details of the next pending call id; false when none is left.
    bool GetCallsDetial();
    // Whether the server call is the local call: its remote party (userDN or address) holds the
    // local call's remote number. Without a known remote number every call is.
    bool IsValidCalls(const CallsDetial& details) const;

    // The lookup ends without a result: the park helper is told once and hears nothing more.
    void Stop();
    // The park helper lets go of the lookup.
    void Release();
    void CommandStarted() { ++m_nCommands; }
    void CommandEnded();

private:
    ~GetCallIDHelper() = default;
    void Report(const std::string& serverCallId);
    void DeleteWhenUnused();

    std::deque<std::string> m_listCallIds;  // pending server call ids
    std::string m_strRemoteParty;
    std::string m_strRemoteNumber;  // of the local call, from the call logic
    int m_nLineId = -1;
    CCallParkHelperBase* m_pParkHelper = nullptr;
    int m_nLocalCallId = 0;
    std::string m_strFirstCallId;  // parked when no call's remote party matches
    int m_nCommands = 0;
    bool m_bReleased = false;
    bool m_bEnded = false;
};
