// The busy-lamp-field keys (see DssKeyBLF.h).
#include "DssKeyBLF.h"

// Stores the status byte and extension of the watched party for the keys built on it, and leaves
// presses unhandled.
bool CDssKeyBLFBase::OnKeyPress() { return false; }

// All eight bits are kept; GetRemoteStatus drops only the top one.
void CDssKeyBLFBase::UpdateRemoteStatus(char status) { m_ucRemoteStatus = static_cast<unsigned char>(status); }

void CDssKeyBLFBase::InitDssKeyImpl(DssKeyLogicData& data) {
    CDssKeyBindSession::InitDssKeyImpl(data);
    m_strExtension = data.strExtension;
}

CDssKeyBLF::CDssKeyBLF() { m_eType = DT_BLF; }

void CDssKeyBLF::GetDataForUI(DssKeyLogicData* data, bool) { FillLabelAndValue(data); }

std::string CDssKeyBLF::GetCallOutNumber() const { return GetValue(); }
