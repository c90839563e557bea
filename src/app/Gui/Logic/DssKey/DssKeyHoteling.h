#pragma once
// The hoteling key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyHoteling : public CDssKey {
public:
    CDssKeyHoteling();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
