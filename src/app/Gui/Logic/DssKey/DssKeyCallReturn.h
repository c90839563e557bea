#pragma once
// The call-return key: calls the last caller back.
#include "DssKey.h"

class CDssKeyCallReturn : public CDssKey {
public:
    CDssKeyCallReturn();
    bool OnKeyPress() override;
    // Type, key index and the label (by default "Call Return").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
