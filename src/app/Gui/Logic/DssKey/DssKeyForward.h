#pragma once
// The forward key: switches forwarding to its value; lit while forwarding is on.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyForward : public CDssKey {
public:
    CDssKeyForward();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
