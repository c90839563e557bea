#pragma once
// The busy-lamp-field list key: one entry of a resource list that a server keeps for an account.
// Until its behaviour is built it reports its type, label and value, calls its value, and a press
// does nothing.
#include "DssKeyBLF.h"

class CDssKeyBLFList : public CDssKeyBLFBase {
public:
    CDssKeyBLFList();
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
    // Forgets the entry's state (the remote status is unknown again).
    void ResetDsskeyInfo();
};
