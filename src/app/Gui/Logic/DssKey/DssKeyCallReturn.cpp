// The call-return key (see DssKeyCallReturn.h).
#include "DssKeyCallReturn.h"

CDssKeyCallReturn::CDssKeyCallReturn() { m_eType = DT_CALLRETURN; }

bool CDssKeyCallReturn::OnKeyPress() { return false; }

void CDssKeyCallReturn::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
