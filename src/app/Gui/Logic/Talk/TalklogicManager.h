#pragma once
// The entry of the call logic: caller names from the contacts and the directory, the lamps, the
// notices and redraws of the talk window. Until the manager is built these do nothing (TalkStubs.h).
// Main thread only.
#include <string>

#include "TalkTypes.h"

class CBaseSession;
class CSingleSession;

class CTalklogicManager {
public:
    static CTalklogicManager* GetInstance();

    // The name of the number in the contacts (and the remote phone books with searchRemote).
    std::string GetNameFromContact(const char* number, bool searchRemote);
    // Starts the LDAP look-up of the session's remote party; whether one was started.
    bool SearchFromLDAP(CSingleSession* session);
    // Brings the key and talk lamps up to date.
    void SetLight(CBaseSession* session);
    // Shows a notice with the code on the talk screens.
    void ShowInfo(int code);
    // Redraws the talk window.
    void UpdateWnd(UPDATE_REASON reason);

private:
    CTalklogicManager() = default;
};
