// Call state 6, an incoming call that rings (see RingingRoutine.h).
#include "RingingRoutine.h"

#include "TalkStubs.h"

bool CRingingRoutine::SetCallCenterInfo(std::string& xml) { return talk_stub_hooks()->set_call_center_info(this, xml); }
void CRingingRoutine::SetShowCallInfo(bool show) { talk_stub_hooks()->set_show_call_info(this, show); }
void CRingingRoutine::EnterCallInfo() { talk_stub_hooks()->enter_call_info(this); }
