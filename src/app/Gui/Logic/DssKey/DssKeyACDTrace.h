#pragma once
// The call-centre trace key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDsskeyACDTrace : public CDssKey {
public:
    CDsskeyACDTrace();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
