#pragma once
// The prefix key: opens the dial screen with its value.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyPrefix : public CDssKey {
public:
    CDssKeyPrefix();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
