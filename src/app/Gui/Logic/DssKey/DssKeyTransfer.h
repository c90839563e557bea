#pragma once
// The transfer key: transfers the focused call to its value, or starts the ordinary transfer.
#include "DssKey.h"

class CDssKeyTransfer : public CDssKey {
public:
    CDssKeyTransfer();
    bool OnKeyPress() override;
    // Type, key index, value and the label (by default "Transfer").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
