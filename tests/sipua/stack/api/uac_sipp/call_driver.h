#pragma once
// A thin caller over the stack's call API for the peer tests: it places a call, acknowledges its
// 2xx, sends requests inside the call, hangs up and acknowledges reliable provisional answers the
// way the call layer does, publishes, and registers through the registration API. Every function
// runs on the stack context's worker thread and holds the context lock.
#include <string>

struct core_message_t;

namespace uac_sipp {

// The phone's address of record in these tests.
constexpr const char* kPhoneAor = "sip:phone@127.0.0.1";

// Sends an INVITE from <sip:phone@127.0.0.1> to the target on a new call; the call id, or a
// negative code.
int send_invite(const std::string& target);
// Sends the ACK of the dialog's 2xx; 0 or a negative code.
int send_ack(int dialog_id);
// Sends the method inside the dialog on a new client transaction; 0 or a negative code.
int send_in_dialog(int dialog_id, const char* method);
// Ends the call leg (CANCEL or BYE); 0 or a negative code.
int hang_up(int call_id, int dialog_id);
// Acknowledges the reliable provisional response to the INVITE transaction; 0 or a negative code.
int send_prack(int transaction_id, const core_message_t* response);
// Adds the account's credential for digest challenges; 0 or a negative code.
int add_credentials(const std::string& user, const std::string& password);

// Publishes presence of the phone's address of record to the target; 0 or a negative code.
int publish(const std::string& target, const char* expires);
// The entity tag of the phone's publication, "" while there is none.
std::string publication_tag();

// What a test reads of a call dialog.
struct DialogView {
    bool found = false;
    int state = -1;
    int local_cseq = -1;
    std::string remote_tag;
};
DialogView view_dialog(int dialog_id);

// Registers <sip:phone@127.0.0.1> at the registrar through the registration API; the
// registration id, or a negative code.
int send_register(const std::string& registrar, int expires);
// The period of the registration, -1 when it is unknown.
int registration_period(int registration_id);

}  // namespace uac_sipp
