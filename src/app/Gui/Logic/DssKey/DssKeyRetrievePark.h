#pragma once
// The retrieve-park key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyRetrievePark : public CDssKey {
public:
    CDssKeyRetrievePark();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
