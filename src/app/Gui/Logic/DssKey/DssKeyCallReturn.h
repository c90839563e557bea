#pragma once
// The call-return key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyCallReturn : public CDssKey {
public:
    CDssKeyCallReturn();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
