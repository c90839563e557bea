#pragma once
// The call-park key: parks to its value and shows its orbit.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKeyBindSession.h"

class CDssKeyCallPark : public CDssKeyBindSession {
public:
    CDssKeyCallPark();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
