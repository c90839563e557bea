#pragma once
// The hot-desking key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyHotDesking : public CDssKey {
public:
    CDssKeyHotDesking();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
