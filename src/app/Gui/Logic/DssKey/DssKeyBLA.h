#pragma once
// The key of one appearance of a shared line.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKeyBindSession.h"

class CDssKeyBLA : public CDssKeyBindSession {
public:
    CDssKeyBLA();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
