// The retrieve-park key (see DssKeyRetrievePark.h).
#include "DssKeyRetrievePark.h"

CDssKeyRetrievePark::CDssKeyRetrievePark() { m_eType = DT_RETRIEVE_PARK; }

bool CDssKeyRetrievePark::OnKeyPress() { return false; }

void CDssKeyRetrievePark::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
