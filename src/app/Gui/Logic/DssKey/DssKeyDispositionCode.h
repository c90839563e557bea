#pragma once
// The call-centre disposition-code key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDsskeyDispositionCode : public CDssKey {
public:
    CDsskeyDispositionCode();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
