#pragma once
// The busy-lamp-field keys: the base of the keys that watch another party's line (its extension and
// remote status), and the busy-lamp-field key itself.
// Until their behaviour is built they report their type, label and value, keep the extension and
// the last remote status, call their value, and a press does nothing.
#include <string>

#include "DssKeyBindSession.h"

class CDssKeyBLFBase : public CDssKeyBindSession {
public:
    bool OnKeyPress() override;
    void UpdateRemoteStatus(char status) override;
    // As the base, then the extension.
    void InitDssKeyImpl(DssKeyLogicData& data) override;

    // The account id of the key's line.
    int GetLineID() const { return GetRealAccount(); }
    // The monitored party's second number.
    const std::string& GetExtension() const { return m_strExtension; }
    // The status code and the mode of the remote status.
    int GetRemoteStatus() const { return m_ucRemoteStatus & 0x7F; }

protected:
    std::string m_strExtension;
    // Bits 0-4 the BLF_STATUS_CODE, bits 5-7 the SIP program's flags.
    unsigned char m_ucRemoteStatus = CN_BLF_STATUS_UNKOWN;
};

class CDssKeyBLF : public CDssKeyBLFBase {
public:
    CDssKeyBLF();
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
