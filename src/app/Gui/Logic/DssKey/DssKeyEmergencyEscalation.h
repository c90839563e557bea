#pragma once
// The call-centre emergency-escalation key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDsskeyEmergencyEscalation : public CDssKey {
public:
    CDsskeyEmergencyEscalation();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
