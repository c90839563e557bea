#pragma once
// The URL-recording key: fetches the address in its value during a call.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyURLRecord : public CDssKey {
public:
    CDssKeyURLRecord();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
