#pragma once
// The multicast paging key: pages the address in its value.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKeyBindSession.h"

class CDssKeyPaging : public CDssKeyBindSession {
public:
    CDssKeyPaging();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
