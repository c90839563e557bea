// The conference key (see DssKeyConf.h).
#include "DssKeyConf.h"

CDssKeyConf::CDssKeyConf() { m_eType = DT_CONFERENCE; }

bool CDssKeyConf::OnKeyPress() { return false; }

void CDssKeyConf::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
