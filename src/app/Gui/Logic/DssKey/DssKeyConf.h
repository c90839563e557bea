#pragma once
// The conference key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyConf : public CDssKey {
public:
    CDssKeyConf();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
