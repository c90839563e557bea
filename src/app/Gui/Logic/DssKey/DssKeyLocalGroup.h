#pragma once
// The local contact group key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyLocalGroup : public CDssKey {
public:
    CDssKeyLocalGroup();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
