// The voice-mail key (see DssKeyVoiceMail.h).
#include "DssKeyVoiceMail.h"

CDssKeyVoiceMail::CDssKeyVoiceMail() { m_eType = DT_VOICEMAIL; }

bool CDssKeyVoiceMail::OnKeyPress() { return false; }

void CDssKeyVoiceMail::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyVoiceMail::GetCallOutNumber() const { return GetValue(); }
