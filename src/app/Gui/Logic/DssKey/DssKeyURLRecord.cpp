// The URL-recording key (see DssKeyURLRecord.h).
#include "DssKeyURLRecord.h"

#include "DssKeyTalkSeam.h"

// Turns a press into a set_record call on the focused session, passing the key's absolute index
// and type; the value is only tested for being present.
CDssKeyURLRecord::CDssKeyURLRecord() { m_eType = DT_URL_RECORD; }

bool CDssKeyURLRecord::OnKeyPress() {
    if (m_strValue.empty()) return false;
    const dsskeyx_talk_t* talk = dsskey_talk();
    // A missing talk table also gives a null session, so one test covers both.
    CBaseSession* focused = talk != nullptr ? talk->focused_session() : nullptr;
    if (focused == nullptr) return false;
    talk->set_record(focused, m_keyInfo.GetAbsoluteIndex(), m_eType);
    return true;
}

void CDssKeyURLRecord::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "URL Record", true);
}
