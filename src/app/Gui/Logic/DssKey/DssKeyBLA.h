#pragma once
// The key of one appearance of a shared line: its account is the shared line, its remote status
// the appearance's state as the SIP program last reported it.
// Until its behaviour is built it reports its type and its label and value, keeps the reported
// state, and a press does nothing.
#include "DssKeyBindSession.h"

class CDssKeyBLA : public CDssKeyBindSession {
public:
    CDssKeyBLA();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
    void UpdateRemoteStatus(char status) override;

    // The shared line's account id.
    int GetLineID() const { return GetRealAccount(); }
    int GetRemoteStatus() const { return m_eRemoteStatus; }

private:
    char m_eRemoteStatus = CN_BLA_STATUS_UNKOWN;
};
