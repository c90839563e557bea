#pragma once
// Placeholders of the call logic's own classes that are not built yet, as the call record calls
// them: the talk-logic manager's contact and directory look-ups, the single session of a call id
// and a session's talk time. Until then there is no name, no session and no talk time. Tests route
// them to recording doubles through talk_stub_hooks().
#include <string>

class CBaseSession;
class CSingleSession;

struct talk_stub_hooks_t {
    // CTalklogicManager::GetNameFromContact(number, searchRemote)
    std::string (*get_name_from_contact)(const char* number, bool searchRemote);
    // CTalklogicManager::SearchFromLDAP(session): whether a look-up was started
    bool (*search_from_ldap)(CSingleSession* session);
    // The single session that carries the call id, or null.
    CSingleSession* (*get_single_session_by_call_id)(int callId);
    // CBaseSession::GetTalkDurationSec()
    int (*get_talk_duration_sec)(CBaseSession* session);
};

// The placeholders' table; talk_stub_reset_hooks puts the placeholder forms back.
talk_stub_hooks_t* talk_stub_hooks();
void talk_stub_reset_hooks();
