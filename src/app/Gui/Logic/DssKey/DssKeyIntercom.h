#pragma once
// The intercom key: calls its value as an intercom call and may watch its line.
// Until its behaviour is built it reports its type, label and value, calls its value, and a press
// does nothing.
#include "DssKeyBLF.h"

class CDssKeyIntercom : public CDssKeyBLFBase {
public:
    CDssKeyIntercom();
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
