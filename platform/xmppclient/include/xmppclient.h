#pragma once
// The XMPP client library: one session per connection record, requests that answer with a text
// the caller frees with free(), and two push callbacks called on the client's own thread.
//
// This stand-in is scripted. Answers come from files under the root:
//   /run/xmppclient/addressbook.xml    the answer of XMPP_REQ_ADDRESSBOOK
//   /run/xmppclient/vcard/<id>.xml     the answer of XMPP_REQ_VCARD for that id (else it fails)
//   /run/xmppclient/presence/*.xml     the presence stanzas pushed, in name order, after
//                                      XMPP_REQ_ALL_PRESENCE
// and the test hooks (xmppx_*) make calls fail, push stanzas and read the journal of calls.
#include <cstdint>
#include <string>
#include <vector>

// A push: the stanza (not NUL-terminated) and its length; the result is ignored.
typedef int (*xmpp_push_callback)(const char* stanza, int length);

// The client's connection state: 42 words, no pointers. Word 36 is 1 while the session is up.
struct _XMPP_CONN {
    int32_t word[42];
};
static_assert(sizeof(_XMPP_CONN) == 168, "the connection record is 168 bytes");
constexpr int XMPP_CONN_UP_WORD = 36;

// The connection parameters: eleven pointer-sized words.
struct _XMPP_CONN_INFO {
    intptr_t fixed[6];                 // words 0 to 5
    const char* jid;                   // word 6: the full JID
    const char* password;              // word 7
    xmpp_push_callback push;           // word 8: roster and other pushes
    xmpp_push_callback push_presence;  // word 9: presence stanzas
    intptr_t reserved;                 // word 10
};
static_assert(sizeof(_XMPP_CONN_INFO) == 11 * sizeof(void*), "eleven words");

// Request codes. The own presence takes an int argument, the vCard request a const char* id.
constexpr int XMPP_REQ_ALL_PRESENCE = 0x40000002;
constexpr int XMPP_REQ_ADDRESSBOOK = 0x40000010;
constexpr int XMPP_REQ_OWN_PRESENCE = 0x10000020;
constexpr int XMPP_REQ_VCARD = 0x10000008;

// 0 on success. Open signs in (a session already up is closed first); close signs out.
extern "C" int xmpp_open(_XMPP_CONN* connection, const _XMPP_CONN_INFO* parameters);
extern "C" int xmpp_close(_XMPP_CONN* connection);
// Answer and length are set (null and 0 when there is none); requests fail while signed out.
extern "C" int xmpp_request(_XMPP_CONN* connection, int code, char** answer, int* length, ...);

// Test hooks.
// Makes the calls of this code fail (0 names xmpp_open) while `fail` is set.
void xmppx_set_failure(int code, bool fail);
// Pushes a stanza through the session's roster (presence = false) or presence callback from the
// client's thread; false while signed out.
bool xmppx_push(bool presence, const std::string& stanza);
// Waits until the client's thread has made every push queued so far.
void xmppx_flush();
// The calls so far, one line each ("open <jid>", "close", "request 0x10000020 5",
// "request 0x10000008 ann@example.com"); the password is never recorded.
std::vector<std::string> xmppx_journal();
// The name of the message-queue thread that made the last xmpp_open ("" for none or a plain thread).
std::string xmppx_open_thread();
// Gives presence request jobs made from now on this request type instead of 12 (0: back to 12),
// so that a test can have the job layer refuse them.
void xmppx_set_job_request_type(int type);
// Forgets the journal, the failures, the open thread and the job type, and signs out.
void xmppx_reset();
