#pragma once
// XSI documents for the XSI server of the tests, with the element names of the XSI schema (the
// paging counts are the server's to add).
#include <string>
#include <vector>

namespace support::xsi {

// An entry of a group, enterprise or custom directory.
struct User {
    std::string first;
    std::string last;
    std::string number;
    std::string extension;
    std::string mobile;      // in "additionalDetails" of group and enterprise entries
    std::string email;       // likewise
    std::string department;  // likewise
    std::string user_id;
};

// An entry of a personal directory or a common phone book.
struct NamedNumber {
    std::string name;
    std::string number;
};

// "Group" with "groupDirectory"/"directoryDetails", "Enterprise" with
// "enterpriseDirectory"/"directoryDetails".
std::string group_document(const std::vector<User>& users);
std::string enterprise_document(const std::vector<User>& users);
// `root` "GroupCommon" or "EnterpriseCommon", with "commonPhoneEntry" entries.
std::string common_document(const std::string& root, const std::vector<NamedNumber>& entries);
// "Personal" with "entry" entries.
std::string personal_document(const std::vector<NamedNumber>& entries);
// One custom directory: "Directory" with "contacts"/"contact".
std::string custom_document(const std::vector<User>& users);
// The index of the custom directories: "CustomContact" with "directory"/"name".
std::string custom_index_document(const std::vector<std::string>& names);

// A service's document: root `service` in the XSI namespace around `children` (XML as it stands).
std::string service_document(const std::string& service, const std::string& children);

// A call of the user as the server lists it.
struct Call {
    std::string id;
    std::string user_dn;  // of "remoteParty"
    std::string address;  // likewise
};
// "Calls" with one "call" (callId, uri) per call.
std::string calls_document(const std::vector<Call>& calls);
// One call's details below the root `root` ("Call"; some servers answer "Calls"): callId,
// personality, state and remoteParty with userDN and address.
std::string call_document(const Call& call, const std::string& root = "Call");

// The text with "&", "<", ">", '"' and "'" escaped.
std::string escaped(const std::string& text);

}  // namespace support::xsi
