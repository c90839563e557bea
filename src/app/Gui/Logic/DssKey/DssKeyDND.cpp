// The do-not-disturb key; lit while do-not-disturb is on (see DssKeyDND.h).
#include "DssKeyDND.h"

CDssKeyDND::CDssKeyDND() { m_eType = DT_DND; }

bool CDssKeyDND::OnKeyPress() { return false; }

void CDssKeyDND::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
