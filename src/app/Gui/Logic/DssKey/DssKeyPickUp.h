#pragma once
// The directed-pickup key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKeyBindSession.h"

class CDssKeyPickUp : public CDssKeyBindSession {
public:
    CDssKeyPickUp();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
