#pragma once
// The URL-recording key: fetches the address in its value for the focused call.
#include "DssKey.h"

class CDssKeyURLRecord : public CDssKey {
public:
    CDssKeyURLRecord();
    bool OnKeyPress() override;
    // Type, key index, value and the label (by default "URL Record").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
