// Call state 2, the dialling screen (see DialRoutine.h).
#include "DialRoutine.h"

#include "TalkStubs.h"

void CDialRoutine::SetDialedNumber(const std::string& number) { talk_stub_hooks()->set_dialed_number(this, number); }
void CDialRoutine::SetMSGTone(TONE_TYPE tone) { talk_stub_hooks()->set_msg_tone(this, tone); }
