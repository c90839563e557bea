#pragma once
// The speed-dial key: calls its value; an empty value ignores the press.
#include <string>

#include "DssKeyBindSession.h"

class CDssKeySpeedDial : public CDssKeyBindSession {
public:
    CDssKeySpeedDial();
    bool OnKeyPress() override;
    // Type, key index, value, account and the label (by default the value).
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
