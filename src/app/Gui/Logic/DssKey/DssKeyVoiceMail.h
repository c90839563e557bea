#pragma once
// The voice-mail key.
// Until its behaviour is built it reports its type and its label and value; a press does nothing.
#include "DssKeyBindSession.h"

class CDssKeyVoiceMail : public CDssKeyBindSession {
public:
    CDssKeyVoiceMail();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
