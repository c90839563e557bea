#pragma once
// The group-pickup key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKeyBindSession.h"

class CDssKeyGroupPickUp : public CDssKeyBindSession {
public:
    CDssKeyGroupPickUp();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
