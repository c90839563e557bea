// XSI documents for the XSI server of the tests.
#include "support/xsi_documents.h"

namespace support::xsi {

namespace {

// Builds the XML by joining strings: element and the list helpers make fragments, document puts a
// declaration and a namespaced root around them, and the public functions choose the element
// names. Text values pass through escaped, while root names and the children given to
// service_document go in as they stand. The two call documents write their own declaration and
// root instead of using document. Nothing here checks that the result is well-formed.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kNamespace[] = " xmlns=\"http://schema.broadsoft.com/xsi\"";

// An empty text gives no element at all rather than an empty one, so callers can pass unset fields
// without a test of their own.
std::string element(const std::string& name, const std::string& text) {
    return text.empty() ? std::string() : "<" + name + ">" + escaped(text) + "</" + name + ">";
}

std::string user_fields(const User& user) {
    return element("userId", user.user_id) + element("firstName", user.first) + element("lastName", user.last) +
           element("number", user.number) + element("extension", user.extension);
}

std::string directory_details(const std::vector<User>& users) {
    std::string out;
    for (const User& user : users) {
        // Stays empty when mobile, email and department are all empty, and then the
        // additionalDetails wrapper is left out too.
        const std::string additional =
            element("mobile", user.mobile) + element("emailAddress", user.email) + element("department", user.department);
        out += "<directoryDetails>" + user_fields(user) +
               (additional.empty() ? "" : "<additionalDetails>" + additional + "</additionalDetails>") +
               "</directoryDetails>\n";
    }
    return out;
}

std::string document(const std::string& root, const std::string& body) {
    // The parentheses matter: they make a std::string first, because two character arrays cannot
    // be joined with +.
    return kDeclaration + ("<" + root + kNamespace + ">\n") + body + "</" + root + ">\n";
}

std::string named_numbers(const char* name, const std::vector<NamedNumber>& entries) {
    std::string out;
    for (const NamedNumber& entry : entries)
        out += std::string("<") + name + ">" + element("name", entry.name) + element("number", entry.number) + "</" + name +
               ">\n";
    return out;
}

}  // namespace

std::string escaped(const std::string& text) {
    // One pass over the input, so the ampersand of an inserted entity is not escaped again: "R&D"
    // becomes "R&amp;D".
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string group_document(const std::vector<User>& users) {
    return document("Group", "<groupDirectory>\n" + directory_details(users) + "</groupDirectory>\n");
}

std::string enterprise_document(const std::vector<User>& users) {
    return document("Enterprise", "<enterpriseDirectory>\n" + directory_details(users) + "</enterpriseDirectory>\n");
}

std::string common_document(const std::string& root, const std::vector<NamedNumber>& entries) {
    return document(root, named_numbers("commonPhoneEntry", entries));
}

std::string personal_document(const std::vector<NamedNumber>& entries) {
    return document("Personal", named_numbers("entry", entries));
}

std::string custom_document(const std::vector<User>& users) {
    std::string contacts;
    // Unlike a directoryDetails entry, a contact holds mobile and emailAddress directly, and the
    // department is not written.
    for (const User& user : users)
        contacts += "<contact>" + user_fields(user) + element("mobile", user.mobile) +
                    element("emailAddress", user.email) + "</contact>\n";
    return document("Directory", "<contacts>\n" + contacts + "</contacts>\n");
}

std::string custom_index_document(const std::vector<std::string>& names) {
    std::string directories;
    // Does not go through element, so an empty name still gives a directory entry.
    for (const std::string& name : names) directories += "<directory><name>" + escaped(name) + "</name></directory>\n";
    return document("CustomContact", directories);
}

std::string service_document(const std::string& service, const std::string& children) {
    return document(service, children);
}

std::string calls_document(const std::vector<Call>& calls) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><Calls xmlns="http://schema.broadsoft.com/xsi">)";
    // The uri names user 4001 for each call, whichever user asks.
    for (const Call& call : calls)
        xml += "<call><callId>" + escaped(call.id) + "</callId><uri>/v2.0/user/4001/calls/" + escaped(call.id) +
               "</uri></call>";
    return xml + "</Calls>";
}

std::string call_document(const Call& call, const std::string& root) {
    // Personality and state are fixed; empty userDN or address values still give their elements,
    // because element is not used here.
    return R"(<?xml version="1.0" encoding="UTF-8"?><)" + root + R"( xmlns="http://schema.broadsoft.com/xsi"><callId>)" +
           escaped(call.id) + "</callId><personality>Originator</personality><state>Active</state><remoteParty><userDN>" +
           escaped(call.user_dn) + "</userDN><address>" + escaped(call.address) + "</address></remoteParty></" + root + ">";
}

}  // namespace support::xsi
