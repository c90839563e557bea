#pragma once
// The do-not-disturb key; lit while do-not-disturb is on.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyDND : public CDssKey {
public:
    CDssKeyDND();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
