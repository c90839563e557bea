#pragma once
// The speed-dial key: calls its value.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKeyBindSession.h"

class CDssKeySpeedDial : public CDssKeyBindSession {
public:
    CDssKeySpeedDial();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
