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
