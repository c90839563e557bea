#pragma once
// The voice-mail key: calls its value, else the account's voice-mail number; a press needs a value.
#include <string>

#include "DssKeyBindSession.h"

class CDssKeyVoiceMail : public CDssKeyBindSession {
public:
    CDssKeyVoiceMail();
    bool OnKeyPress() override;
    // Type, key index, value, account and the label (by default "Voice Mail").
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
};
