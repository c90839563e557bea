#pragma once
// SDP of the user agent's calls: the completion of a call's negotiated media record for the voice
// engine, its log, and the bounded copy of a text into a field of the record.
#include <cstddef>

#include "msg/util.h"
#include "ua/sipua_records.h"

struct sipua_call_ext_t;

// Completes the call's media record (voice-engine codec names, decode side, RTCP ports, local
// ports and the call's own ports, video switch, DTMF payload) and returns the call's record; NULL
// when the call has none. Without an account the record is returned unchanged.
sipua_call_ext_t* sipua_misc_media_info_get(int call_id);
// Logs the record at level 5 of module SUA; the SRTP options show their tag and suite only.
// "Codec Info is NULL !" for NULL.
void sipua_misc_log_media_info(const VOICE_PARAM* media);

// Copies the text into a character field of the record, cut so that its NUL always fits.
template <std::size_t N>
void sipua_media_set_text(char (&field)[N], const char* text) {
    core_util_strncpy(field, text != nullptr ? text : "", N - 1);
}
