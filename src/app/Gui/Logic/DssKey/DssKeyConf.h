#pragma once
// The conference key: calls its value into a conference, or starts the conference of the focused call.
#include "DssKey.h"

class CDssKeyConf : public CDssKey {
public:
    CDssKeyConf();
    bool OnKeyPress() override;
    // Type, key index, value and the label (by default "Conference").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
