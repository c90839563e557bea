/*
 * Applies user-agent settings on construction; on destruction the timers are set to 0 and the
 * server index to -1, while the phone type returns to its saved value.
 */
#include "support/sip_ua_hooks.h"

#include "ua/core/sipua_util_account.h"

namespace support {

SipTimerValues::SipTimerValues(int t1, int t2, int t4) { sipua_util_set_thread_timer_values(t1, t2, t4); }

SipTimerValues::~SipTimerValues() { sipua_util_set_thread_timer_values(0, 0, 0); }

SipPhoneType::SipPhoneType(int type) : saved_(sipua_phone_type) { sipua_phone_type = type; }

SipPhoneType::~SipPhoneType() { sipua_phone_type = saved_; }

SipServerIndex::SipServerIndex(int index) { sipua_util_set_server_index(index); }

SipServerIndex::~SipServerIndex() { sipua_util_set_server_index(-1); }

}  // namespace support
