#pragma once
// SDP of a call's messages and the first audio or video stream of an SDP record. Every record
// returned is new and the caller's (sdp_message_free); media and connections point into the
// record they were taken from. Every call works on the calling thread's stack context.
#include "msg/records.h"
#include "msg/sdp.h"

struct core_transaction_t;

// The first body of an "application/sdp" or "multipart/..." message that parses as SDP; NULL
// for any other content type or when none parses.
sdp_message_t* ecore_get_sdp_info(const core_message_t* message);

// The peer's SDP of a transaction (a server transaction's request, a client transaction's last
// response) and the phone's (the other message).
sdp_message_t* ecore_get_remote_sdp_from_transaction(const core_transaction_t* transaction);
sdp_message_t* ecore_get_local_sdp_from_transaction(const core_transaction_t* transaction);
// The same for a transaction of a call; NULL ("No call here?") without one.
sdp_message_t* ecore_get_remote_sdp_from_tid(int transaction_id);
sdp_message_t* ecore_get_local_sdp_from_tid(int transaction_id);
// SDP of the dialog's last INVITE; the phone's SDP of the INVITE before it.
sdp_message_t* ecore_get_remote_sdp(int dialog_id);
sdp_message_t* ecore_get_local_sdp(int dialog_id);
sdp_message_t* ecore_get_previous_local_sdp(int dialog_id);

// The first media of the type (any case), NULL when there is none.
sdp_media_t* ecore_get_media(const sdp_message_t* sdp, const char* type);
sdp_media_t* ecore_get_audio_media(const sdp_message_t* sdp);
sdp_media_t* ecore_get_video_media(const sdp_message_t* sdp);
// The first connection of that media, else the session's; NULL without such media.
sdp_connection_t* ecore_get_media_connection(const sdp_message_t* sdp, const char* type);
sdp_connection_t* ecore_get_audio_connection(const sdp_message_t* sdp);
sdp_connection_t* ecore_get_video_connection(const sdp_message_t* sdp);
