#pragma once
// The private-hold key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyPrivateHold : public CDssKey {
public:
    CDssKeyPrivateHold();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
