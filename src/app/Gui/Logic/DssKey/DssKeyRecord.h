#pragma once
// The call-recording key: toggles local recording of the focused call.
#include "DssKey.h"

class CDssKeyRecord : public CDssKey {
public:
    CDssKeyRecord();
    bool OnKeyPress() override;
    // Type, key index and the label (by default "Record").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
