#pragma once
// The key without a function (N/A; also what a public-hold record builds): a press is handled only
// while the phone has no call, and does nothing.
#include "DssKey.h"

class CDssKeyNA : public CDssKey {
public:
    CDssKeyNA();
    bool OnKeyPress() override;
    // Type, key index and the stored label.
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
