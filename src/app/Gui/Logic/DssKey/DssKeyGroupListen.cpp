// The group-listening key (see DssKeyGroupListen.h).
#include "DssKeyGroupListen.h"

CDssKeyGroupListen::CDssKeyGroupListen() { m_eType = DT_GROUPLISTEN; }

bool CDssKeyGroupListen::OnKeyPress() { return false; }

void CDssKeyGroupListen::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
