#pragma once
// The redial key: injects the redial key code into the user interface.
#include "DssKey.h"

class CDssKeyRedial : public CDssKey {
public:
    CDssKeyRedial();
    bool OnKeyPress() override;
    // Type, key index and the label (by default "Redial").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
