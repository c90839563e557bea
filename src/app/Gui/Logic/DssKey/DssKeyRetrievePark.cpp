// The retrieve-park key (see DssKeyRetrievePark.h).
#include "DssKeyRetrievePark.h"

#include "DssKeyTalkSeam.h"

namespace {

// Start text of the label, set again on a language change; the record loaded in between supplies
// the value and line that a press passes on.
constexpr char kLabel[] = "Retrieve Park";

}  // namespace

CDssKeyRetrievePark::CDssKeyRetrievePark() {
    m_eType = DT_RETRIEVE_PARK;
    m_strLabel = kLabel;
}

void CDssKeyRetrievePark::InitDssKeyImpl(DssKeyLogicData& data) {
    CDssKey::InitDssKeyImpl(data);
    // Stays -1 until a record is loaded, and a press before that passes -1 as the account.
    m_iLineId = data.iLineID;
}

void CDssKeyRetrievePark::OnLangChange() { m_strLabel = kLabel; }

bool CDssKeyRetrievePark::OnKeyPress() {
    const dsskeyx_talk_t* talk = dsskey_talk();
    if (talk == nullptr) return false;
    talk->enter_retrieve_park(m_strValue, m_iLineId);
    return true;
}

void CDssKeyRetrievePark::GetDataForUI(DssKeyLogicData* data, bool defaults) {
    FillActionRecord(data, defaults, "RetrievePark", true);
}
