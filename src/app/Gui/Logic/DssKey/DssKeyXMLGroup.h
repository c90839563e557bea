#pragma once
// The remote phone book key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyXMLGroup : public CDssKey {
public:
    CDssKeyXMLGroup();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
