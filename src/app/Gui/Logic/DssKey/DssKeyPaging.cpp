// The multicast paging key (see DssKeyPaging.h).
#include "DssKeyPaging.h"

#include "DssKeyLog.h"
#include "DssKeyTalkSeam.h"

// Checks the address first, then pages directly when no session is focused, or hands the press to
// CallOutByDsskey when one is.
CDssKeyPaging::CDssKeyPaging() { m_eType = DT_PAGING; }

bool CDssKeyPaging::OnKeyPress() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr) return false;
    if (!talk->is_multicast_address(m_strValue)) {
        DSSKEY_LOG(LOGSINK_NORMAL, "Invalid Multicat IP !\n");
        return false;
    }
    CBaseSession* focused = talk->focused_session();
    if (focused == nullptr) return talk->call_paging_out(m_strLabel, m_strValue, this) != 0;
    // While a page goes out, only the key bound to the focused session gets past this; a key with
    // no session, or one in the background, returns false.
    if (talk->page_going_out() && talk->session_by_key(this) != focused) return false;
    return CallOutByDsskey();
}

void CDssKeyPaging::GetDataForUI(DssKeyLogicData* data, bool) {
    if (data == nullptr) return;
    FillCallRecord(data, false, std::string());
    if (m_strLabel.empty()) data->strLabel = m_strValue.empty() ? "Paging" : m_strValue;
}

std::string CDssKeyPaging::GetCallOutNumber() const { return m_strValue; }
