#pragma once
// The private-hold key: toggles private hold of the focused call.
#include "DssKey.h"

class CDssKeyPrivateHold : public CDssKey {
public:
    CDssKeyPrivateHold();
    bool OnKeyPress() override;
    // Type, key index and the label (by default "Private Hold").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
