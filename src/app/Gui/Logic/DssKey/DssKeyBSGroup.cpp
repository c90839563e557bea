// The network directory group key (see DssKeyBSGroup.h).
#include "DssKeyBSGroup.h"

CDssKeyBSGroup::CDssKeyBSGroup() { m_eType = DT_BSGROUP; }

bool CDssKeyBSGroup::OnKeyPress() { return false; }

void CDssKeyBSGroup::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
