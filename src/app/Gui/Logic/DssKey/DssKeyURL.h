#pragma once
// The URL key: requests the address in its value in the background.
// Until its behaviour is built it reports its type and its label and value; a press does nothing
// and no request comes back.
#include "DssKey.h"
#include "TaskActionCallbackBase.h"

class CDssKeyURL : public CDssKey, public NS_TA::CTaskActionCallbackBase {
public:
    CDssKeyURL();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    void OnTaskActionCallback(NS_TA::CTaskAction* job) override;
};
