#pragma once
// The key of one appearance of a shared line: its account is the shared line, its value the
// appearance it watches, its remote status the appearance's state as the SIP program last
// reported it (through the key manager). The status drives its light and page button, and a press
// opens a call, seizes, answers or bridges in on the appearance.
#include "DssKeyBindSession.h"

class CDssKeyBLA : public CDssKeyBindSession {
public:
    CDssKeyBLA();
    bool OnKeyPress() override;
    // The record (status: the remote status shown), then the light and page button of the status.
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    // The watched appearance.
    std::string GetCallOutNumber() const override;
    // A changed status is kept, logged and shown; one outside 4-13 is shown as 13.
    void UpdateRemoteStatus(char status) override;

    // The shared line's account id.
    int GetLineID() const { return GetRealAccount(); }
    int GetRemoteStatus() const { return m_eRemoteStatus; }
    // 4-12 as they are; anything else 13 (unknown).
    static int MapStatusToUI(int status);

private:
    char m_eRemoteStatus = CN_BLA_STATUS_UNKOWN;
};
