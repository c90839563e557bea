#pragma once
// The meet-me conference key: calls the bridge in its value and sends its digits once answered;
// a press needs a value and the conferencing service ("BSFTActive").
#include <string>

#include "DssKeyBindSession.h"

class CDssKeyMeetMeConference : public CDssKeyBindSession {
public:
    CDssKeyMeetMeConference();
    bool OnKeyPress() override;
    // Type, key index, value, account and the label (by default "Meet-me"; the extension: the digits).
    void GetDataForUI(DssKeyLogicData* data, bool defaults) override;
    std::string GetCallOutNumber() const override;
    // As the base, then the digits from the record's extension.
    void InitDssKeyImpl(DssKeyLogicData& data) override;
    // The digits sent after the call is answered.
    std::string GetAutoDTMF() const { return m_strAutoDTMF; }

private:
    std::string m_strAutoDTMF;
};
