#pragma once
// The meet-me conference key: it calls the bridge and sends its digits once answered.
// Until its behaviour is built it reports its type, label and value, calls its value, and a press
// does nothing; its digits come from the placeholders (DssKeyStubs.h).
#include <string>

#include "DssKeyBindSession.h"

class CDssKeyMeetMeConference : public CDssKeyBindSession {
public:
    CDssKeyMeetMeConference();
    bool OnKeyPress() override;
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
    // The digits sent after the call is answered.
    std::string GetAutoDTMF() const;
};
