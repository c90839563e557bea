// The meet-me conference key (see DssKeyMeetMeConference.h).
#include "DssKeyMeetMeConference.h"

#include "knobstore.h"

CDssKeyMeetMeConference::CDssKeyMeetMeConference() { m_eType = DT_MEET_ME_CONFERENCE; }

void CDssKeyMeetMeConference::InitDssKeyImpl(DssKeyLogicData& data) {
    CDssKeyBindSession::InitDssKeyImpl(data);
    // The digits come from the record's extension and are kept apart from the number to call.
    m_strAutoDTMF = data.strExtension;
}

bool CDssKeyMeetMeConference::OnKeyPress() {
    // The switch is read at every press, so a change counts without rebuilding the key; false here
    // means no call was tried.
    if (m_strValue.empty() || configParser_GetConfigInt("BSFTActive") == 0) return false;
    return CallOutByDsskey();
}

void CDssKeyMeetMeConference::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    if (data == nullptr) return;
    FillCallRecord(data, defaults, "Meet-me");
    data->iLineID = m_iAccount;
    data->strExtension = m_strAutoDTMF;
}

std::string CDssKeyMeetMeConference::GetCallOutNumber() const { return m_strValue; }
