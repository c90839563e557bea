#pragma once
// The XML-browser key: opens the address in its value.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKey.h"

class CDssKeyXMLBrowser : public CDssKey {
public:
    CDssKeyXMLBrowser();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
};
