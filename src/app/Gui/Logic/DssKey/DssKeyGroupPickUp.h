#pragma once
// The group-pickup key: calls its value, else the account's group-pickup code.
#include <string>

#include "DssKeyBindSession.h"

class CDssKeyGroupPickUp : public CDssKeyBindSession {
public:
    CDssKeyGroupPickUp();
    bool OnKeyPress() override;
    // Type, key index, value, account and the label (by default "Group Pick Up").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
