// The intercom key (see DssKeyIntercom.h).
#include "DssKeyIntercom.h"

// Sets its type and gives GetValue's text, unchanged, as the number to call out.
CDssKeyIntercom::CDssKeyIntercom() { m_eType = DT_INTERCOM; }

void CDssKeyIntercom::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyIntercom::GetCallOutNumber() const { return GetValue(); }
