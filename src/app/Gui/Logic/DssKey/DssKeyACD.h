#pragma once
// The call-centre agent key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyACD : public CDssKey {
public:
    CDssKeyACD();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};

// Registers the call-centre messages of the keys; called once by the key manager's start-up.
// Until the call-centre keys are built nothing is registered.
void RegisterAcdMSGHandler();
// Configuration area 39 (the call centre) changed: nothing to do.
void SetAutoACDAvailTimer();
