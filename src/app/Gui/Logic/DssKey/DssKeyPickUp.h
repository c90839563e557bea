#pragma once
// The directed-pickup key: calls the account's directed-pickup code followed by its value; without
// a value and a call it opens the dial screen for the extension.
#include <string>

#include "DssKeyBindSession.h"

class CDssKeyPickUp : public CDssKeyBindSession {
public:
    CDssKeyPickUp();
    bool OnKeyPress() override;
    // Type, key index, value, account and the label (by default "Pick Up").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
