// The meet-me conference key (see DssKeyMeetMeConference.h).
#include "DssKeyMeetMeConference.h"

#include "DssKeyStubs.h"

CDssKeyMeetMeConference::CDssKeyMeetMeConference() { m_eType = DT_MEET_ME_CONFERENCE; }

bool CDssKeyMeetMeConference::OnKeyPress() { return false; }

void CDssKeyMeetMeConference::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyMeetMeConference::GetCallOutNumber() const { return GetValue(); }

std::string CDssKeyMeetMeConference::GetAutoDTMF() const { return dsskey_stub_hooks()->get_auto_dtmf(this); }
