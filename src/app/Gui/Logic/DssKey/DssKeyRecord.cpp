// The call-recording key (see DssKeyRecord.h).
#include "DssKeyRecord.h"

#include "DssKeyTalkSeam.h"

CDssKeyRecord::CDssKeyRecord() { m_eType = DT_RECORD; }

bool CDssKeyRecord::OnKeyPress() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    // A missing call logic also leaves this null, so the one check below protects the set_record
    // call as well.
    CBaseSession* focused = talk != nullptr ? talk->focused_session() : nullptr;
    if (focused == nullptr) return false;
    // The result is not used: with a focused session the press counts as handled either way.
    talk->set_record(focused, m_keyInfo.GetAbsoluteIndex(), m_eType);
    return true;
}

void CDssKeyRecord::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "Record", false);
}
