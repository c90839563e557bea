#pragma once
// The group-listening key: switches the focused call's voice to group listening.
#include "DssKey.h"

class CDssKeyGroupListen : public CDssKey {
public:
    CDssKeyGroupListen();
    bool OnKeyPress() override;
    // Type, key index and the label (by default "Group Listening").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
