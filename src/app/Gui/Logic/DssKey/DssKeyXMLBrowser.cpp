// The XML-browser key (see DssKeyXMLBrowser.h).
#include "DssKeyXMLBrowser.h"

// Leaves what the UI shows to FillLabelAndValue, whatever the defaults flag, and answers presses
// with false.
CDssKeyXMLBrowser::CDssKeyXMLBrowser() { m_eType = DT_XMLBROWSER; }

bool CDssKeyXMLBrowser::OnKeyPress() { return false; }

void CDssKeyXMLBrowser::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }
