#pragma once
// A thin caller over the stack programming interface for the peer tests: it places a call and
// sends the ACK and in-dialog requests of a call dialog the way the call layer does, and
// registers through the registration API. Every function runs on the stack context's worker thread and holds the
// context lock.
#include <string>

namespace uac_sipp {

// Sends an INVITE from <sip:phone@127.0.0.1> to the target on a new call; the call id, or a
// negative code.
int send_invite(const std::string& target);
// Sends the ACK of the dialog's 2xx (kept on the dialog); 0 or a negative code.
int send_ack(int dialog_id);
// Sends the method inside the dialog on a new client transaction; 0 or a negative code.
int send_in_dialog(int dialog_id, const char* method);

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
