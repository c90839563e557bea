#pragma once
// Test messages for the stack tests, built from header texts with the library's setters.
#include <string>
#include <vector>

#include "msg/records.h"

namespace stacktest {

struct MessageSpec {
    std::string method;   // empty for a response
    int status = 0;       // 0 for a request
    std::string uri;      // request-URI text; empty: none
    std::vector<std::string> vias;
    std::vector<std::string> routes;
    std::vector<std::string> record_routes;
    std::vector<std::string> contacts;
    std::string from = "<sip:alice@example.com>;tag=a1";
    std::string to = "<sip:bob@example.com>";
    std::string call_id = "c1@host.example.com";
    std::string cseq;  // empty: "1 " + method
};

// A request with one Via over the given transport and branch ("" for none).
MessageSpec request_spec(const std::string& method, const std::string& transport = "UDP",
                         const std::string& branch = "z9hG4bK776asdhds");

// The message of the message description; fails the test (and returns NULL) when a setter refuses.
core_message_t* build(const MessageSpec& spec);

}  // namespace stacktest
