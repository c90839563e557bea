#pragma once
// The LDAP directory logic: its start and end, and searches by number that run as LDAP jobs
// (request type 3) on the LDAP worker "ThreadPostLDAP", each handed back finished to the
// requester's callback object.

namespace NS_TA {
class CTaskActionCallbackBase;
}
namespace ORV_MsgQueueHelper {
class chThreadLocal;
}

// Searches are accepted from Ldap_Init on and refused again after Ldap_Final; searches already
// started still come back. Both calls are recorded in the stand-ins' journal (stubjournal.h,
// component "dirscout").
void Ldap_Init();
void Ldap_Final();

// The LDAP directory is switched on ("LDAPSwitch" is 1).
bool Ldap_IsOn();

// Starts a search for `key` (the directory's numbers equal to it, sorted by name and number when
// "LDAPSort" is 1). The finished job reaches callback->OnTaskActionCallback on `thread`, which
// from now on is the callback object's thread of delivery, or, when `thread` is null, on the
// thread the callback object already delivers on. `start` and `count` name the caller's page: the
// job gives every entry found, up to the configured maximum ("LDAPMaxHits"), for the caller to
// page. False, and nothing started, before Ldap_Init or after Ldap_Final, for a null key or
// callback, a negative start or count, or when the job could not be queued.
bool Ldap_SearchAsync(const char* key, int start, int count, NS_TA::CTaskActionCallbackBase* callback,
                      ORV_MsgQueueHelper::chThreadLocal* thread);
