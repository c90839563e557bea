// The URL-recording key (see DssKeyURLRecord.h).
#include "DssKeyURLRecord.h"

CDssKeyURLRecord::CDssKeyURLRecord() { m_eType = DT_URL_RECORD; }

bool CDssKeyURLRecord::OnKeyPress() { return false; }

void CDssKeyURLRecord::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
