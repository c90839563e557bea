#pragma once
// The DTMF key: sends its digits in a call.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyCustom : public CDssKey {
public:
    CDssKeyCustom();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
