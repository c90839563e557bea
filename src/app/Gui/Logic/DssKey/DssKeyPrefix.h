#pragma once
// The prefix key: opens the dial screen with its value typed, or gives the value to the focused
// call.
#include "DssKey.h"

class CDssKeyPrefix : public CDssKey {
public:
    CDssKeyPrefix();
    bool OnKeyPress() override;
    // Type, key index, value and the label (by default "Prefix:" followed by the value).
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
