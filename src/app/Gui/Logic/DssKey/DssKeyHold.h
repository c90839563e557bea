#pragma once
// The hold key: toggles hold (ordinary) of the focused call.
#include "DssKey.h"

class CDssKeyHold : public CDssKey {
public:
    CDssKeyHold();
    bool OnKeyPress() override;
    // Type, key index and the label (by default "Hold").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
