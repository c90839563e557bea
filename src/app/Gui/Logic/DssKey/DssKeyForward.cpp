// The forward key (see DssKeyForward.h).
#include "DssKeyForward.h"

CDssKeyForward::CDssKeyForward() { m_eType = DT_FORWARD; }

bool CDssKeyForward::OnKeyPress() { return false; }

void CDssKeyForward::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
