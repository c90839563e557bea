// The key of one appearance of a shared line (see DssKeyBLA.h).
#include "DssKeyBLA.h"

CDssKeyBLA::CDssKeyBLA() { m_eType = DT_BLA; }

bool CDssKeyBLA::OnKeyPress() { return false; }

void CDssKeyBLA::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyBLA::GetCallOutNumber() const { return GetValue(); }

void CDssKeyBLA::UpdateRemoteStatus(char status) { m_eRemoteStatus = status; }
