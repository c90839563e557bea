// The call-recording key (see DssKeyRecord.h).
#include "DssKeyRecord.h"

CDssKeyRecord::CDssKeyRecord() { m_eType = DT_RECORD; }

bool CDssKeyRecord::OnKeyPress() { return false; }

void CDssKeyRecord::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
