#pragma once
// The key without a function (N/A; also what a public-hold record builds).
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyNA : public CDssKey {
public:
    CDssKeyNA();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
