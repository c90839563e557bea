// The call-centre trace key (see DssKeyACDTrace.h).
#include "DssKeyACDTrace.h"

CDsskeyACDTrace::CDsskeyACDTrace() { m_eType = DT_ACD_TRACE; }

bool CDsskeyACDTrace::OnKeyPress() { return false; }

void CDsskeyACDTrace::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
