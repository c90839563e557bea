#pragma once
// The multicast paging key: pages the multicast address (with port) in its value; a second page
// from another key while one goes out is refused.
#include <string>

#include "DssKeyBindSession.h"

class CDssKeyPaging : public CDssKeyBindSession {
public:
    CDssKeyPaging();
    bool OnKeyPress() override;
    // Type, key index, value, account and the label: its own, else the value, else "Paging".
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
