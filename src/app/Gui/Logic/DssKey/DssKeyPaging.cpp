// The multicast paging key (see DssKeyPaging.h).
#include "DssKeyPaging.h"

CDssKeyPaging::CDssKeyPaging() { m_eType = DT_PAGING; }

bool CDssKeyPaging::OnKeyPress() { return false; }

void CDssKeyPaging::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyPaging::GetCallOutNumber() const { return GetValue(); }
