// The call-centre disposition-code key (see DssKeyDispositionCode.h).
#include "DssKeyDispositionCode.h"

// Passes its label and value on for display and answers a press with false, starting nothing.
CDsskeyDispositionCode::CDsskeyDispositionCode() { m_eType = DT_DISPCODE; }

bool CDsskeyDispositionCode::OnKeyPress() { return false; }

void CDsskeyDispositionCode::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
