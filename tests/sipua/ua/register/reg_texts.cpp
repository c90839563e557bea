// Texts of a REGISTER and its answers for the registration tests.
#include "reg_texts.h"

namespace regtest {

// Builds a REGISTER and its answers as raw SIP text that agree in Via branch, From tag, Call-ID
// and CSeq, so an answer matches the request. The extra text goes in right before Content-Length
// and must consist of whole header lines ending in CRLF.
std::string register_text(const std::string& expires, const std::string& extra) {
    return "REGISTER sip:127.0.0.2 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKreg1\r\n"
           "From: <sip:alice@127.0.0.2>;tag=f1\r\n"
           "To: <sip:alice@127.0.0.2>\r\n"
           "Call-ID: reg1@127.0.0.1\r\n"
           "CSeq: 1 REGISTER\r\n"
           "Contact: <sip:alice@127.0.0.1:5060>\r\n" +
           (expires.empty() ? "" : "Expires: " + expires + "\r\n") + extra + "Content-Length: 0\r\n\r\n";
}

// The To tag t1 is the answering side's; the request carries none.
std::string answer_text(int status, const std::string& reason, const std::string& extra) {
    return "SIP/2.0 " + std::to_string(status) + " " + reason +
           "\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKreg1\r\n"
           "From: <sip:alice@127.0.0.2>;tag=f1\r\n"
           "To: <sip:alice@127.0.0.2>;tag=t1\r\n"
           "Call-ID: reg1@127.0.0.1\r\n"
           "CSeq: 1 REGISTER\r\n" +
           extra + "Content-Length: 0\r\n\r\n";
}

}  // namespace regtest
