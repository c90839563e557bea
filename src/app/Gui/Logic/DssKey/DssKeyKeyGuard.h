#pragma once
// The key-lock key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyKeyGuard : public CDssKey {
public:
    CDssKeyKeyGuard();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
