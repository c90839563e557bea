// Call state 7, an answered call (see TalkRoutine.h).
#include "TalkRoutine.h"

#include "CallInfo.h"
#include "SingleSession.h"
#include "TalkStubs.h"

void CTalkRoutine::ParkFailed(const ORV_StringHelper::chReferenceStringT<char>& text) {
    talk_stub_hooks()->park_failed(this, static_cast<const char*>(text));
}

bool CTalkRoutine::IsAllowAddToConf() const {
    if (m_pCallSession != nullptr && (m_pCallSession->InTransfer() || m_pCallSession->BeMulticastPage())) return false;
    return m_pCallInfo == nullptr || !m_pCallInfo->m_bRemoteHold;
}
