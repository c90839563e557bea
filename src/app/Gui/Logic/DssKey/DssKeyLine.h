#pragma once
// The line key: one account of the phone; its light follows the calls bound to it.
// Until its behaviour is built it reports its type and its label and value, calls no number, and
// a press does nothing; its line status comes from the placeholders (DssKeyStubs.h). Of the
// shared-line state it keeps the last status given to it, and shows the call-park notice.
#include "DssKeyBindSession.h"
#include "ua/core/sipua_msg_ids.h"

class CDssKeyLine : public CDssKeyBindSession {
public:
    CDssKeyLine();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;

    // The account id the line key serves.
    int GetRealBindAccount() const;
    // Shows a line state on the key; 10 shows the line as used by a call.
    void UpdateLineStatus(LINE_STATE state);
    // Takes the account's label and state again.
    void UpdateLineInfo();
    // Keeps a shared-line appearance status (or 21, the call-park notice) and its on flag.
    void SetLightStatus(BLF_STATUS_CODE status, int on);
    // The call-park notice lights the key red with a slow flash while it is on, and dark when off;
    // the other statuses leave the light alone.
    void ProcessSCALight();

private:
    int m_bSCALightOn = 0;
    BLF_STATUS_CODE m_eSCAStatus = CN_BLA_STATUS_UNKOWN;
};
