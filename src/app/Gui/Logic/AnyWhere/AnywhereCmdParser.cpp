// The Anywhere requests and their documents.
#include "AnywhereCmdParser.h"

#include <cstring>

#include <pugixml.hpp>

#include "AnywhereLog.h"
#include "URLHelpers.h"
#include "orv_file.h"
#include "rootfs.h"

namespace {

// Builds the XML bodies of the Anywhere requests and reads the answers back. GetURISuffix names
// the resource, SaveRequestCmdToFile fills a document through genXmImpl and writes it, and
// ParseReponseCmd loads a file into m_sLocation or m_arry. The modify parser reuses the add
// parser's document code and adds the reading side; the locations parser handles the service with
// its whole list. In these two the action method decides which direction is allowed, and a call
// that does not fit returns false without touching a file.
constexpr char kXsiNamespace[] = "http://schema.broadsoft.com/xsi";
constexpr char kSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
constexpr char kServicePath[] = "services/BroadWorksAnywhere";
constexpr char kLocationPath[] = "services/BroadWorksAnywhere/Location/";
constexpr char kLocationRoot[] = "BroadWorksAnywhereLocation";
constexpr char kServiceRoot[] = "BroadWorksAnywhere";
// The GetActionType value for which genXmImpl writes empty optional fields as nil.
constexpr int kModifyAction = 4;

// A phone number as one path segment: digits, "+" and the other unreserved characters literal; a
// segment of dots alone ("." or "..") has them encoded, so that it names no other path.
std::string NumberSegment(const std::string& number) {
    if (number == "." || number == "..") return number == "." ? "%2E" : "%2E%2E";
    // Example: "+1 555" becomes "+1%20555", which keeps the number within one path segment.
    return NS_TA::PercentEncode(number, "+");
}

const char* TrueOrFalse(bool value) { return value ? "true" : "false"; }
// Only the exact text "true" counts. A missing element has an empty value in pugixml and so reads
// as false, as do "TRUE" and "1".
bool IsTrue(const pugi::xml_node& element) { return std::strcmp(element.child_value(), "true") == 0; }

// The returned node is a handle into the document, which must outlive it. As the declaration is a
// node of its own, pugixml writes this one and adds no default declaration.
pugi::xml_node StartDocument(pugi::xml_document& document, const std::string& encoding, const char* root) {
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = encoding.c_str();
    pugi::xml_node element = document.append_child(root);
    element.append_attribute("xmlns") = kXsiNamespace;
    return element;
}

// A text element; an empty text is marked nil when `nil`, else left out.
void AppendOptional(pugi::xml_node parent, const char* name, const std::string& text, bool nil) {
    if (!text.empty()) {
        parent.append_child(name).text() = text.c_str();
    } else if (nil) {
        pugi::xml_node element = parent.append_child(name);
        element.append_attribute("xs:nil") = "true";
        // Binds the xs prefix on the element itself, since the root declares only the default
        // namespace.
        element.append_attribute("xmlns:xs") = kSchemaInstanceNamespace;
    }
}

bool Save(const pugi::xml_document& document, const std::string& path) {
    const std::string file = rootfs::map(path);
    // An empty mapped path means there is no file to write, and the result is false.
    return !file.empty() && document.save_file(file.c_str(), "\t");
}

bool Load(pugi::xml_document& document, const std::string& path) {
    // A missing file and malformed XML both end as false; the caller cannot tell them apart.
    return document.load_file(rootfs::map(path).c_str());
}

}  // namespace

IAnywhereCmdParser::~IAnywhereCmdParser() = default;

// ---- One location ----

std::string CAnywhereAddLocationCmdParser::GetURISuffix() const {
    return kLocationPath + NumberSegment(m_sLocation.m_strPhoneNumber);
}

// The answer to an add request is not read, so the result is false whatever the file holds.
bool CAnywhereAddLocationCmdParser::ParseReponseCmd(const std::string&) { return false; }

bool CAnywhereAddLocationCmdParser::SaveRequestCmdToFile(const std::string& path) {
    pugi::xml_document document;
    genXmImpl(document);
    return Save(document, path);
}

bool CAnywhereAddLocationCmdParser::genXmImpl(pugi::xml_document& document) const {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereAddLocationCmdParser::genXmImpl\n");
    // A modify request has to say that a description or alternate number is now empty, so it sends
    // the element as nil. For other actions the element is simply left out.
    const bool nil = GetActionType() == kModifyAction;
    pugi::xml_node root = StartDocument(document, GetCharset(), kLocationRoot);
    root.append_child("phoneNumber").text() = m_sLocation.m_strPhoneNumber.c_str();
    AppendOptional(root, "description", m_sLocation.m_strDescription, nil);
    root.append_child("active").text() = TrueOrFalse(m_sLocation.m_bActive);
    AppendOptional(root, "outboundAlternateNumber", m_sLocation.m_strOutboundAlternateNumber, nil);
    root.append_child("broadworksCallControl").text() = TrueOrFalse(m_sLocation.m_bBroadworksCallControl);
    root.append_child("useDiversionInhibitor").text() = TrueOrFalse(m_sLocation.m_bUseDiversionInhibitor);
    root.append_child("answerConfirmationRequired").text() = TrueOrFalse(m_sLocation.m_bAnswerConfirmationRequired);
    return true;
}

bool CAnywhereAddLocationCmdParser::parseXmlImpl(pugi::xml_document& document) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereAddLocationCmdParser::parseXmlImpl\n");
    // Cleared before the root is checked, so a document of another kind leaves an empty location
    // and not the previous one.
    m_sLocation.clear();
    const pugi::xml_node root = document.child(kLocationRoot);
    if (!root) return false;
    // Absent children give empty strings, so only a missing root makes the parse fail.
    m_sLocation.m_strPhoneNumber = root.child("phoneNumber").child_value();
    m_sLocation.m_strDescription = root.child("description").child_value();
    m_sLocation.m_strOutboundAlternateNumber = root.child("outboundAlternateNumber").child_value();
    m_sLocation.m_bActive = IsTrue(root.child("active"));
    m_sLocation.m_bBroadworksCallControl = IsTrue(root.child("broadworksCallControl"));
    m_sLocation.m_bUseDiversionInhibitor = IsTrue(root.child("useDiversionInhibitor"));
    m_sLocation.m_bAnswerConfirmationRequired = IsTrue(root.child("answerConfirmationRequired"));
    return true;
}

// The path uses m_strNumber and the body uses the location's own number, so a number can be
// changed. Example: with m_strNumber 100 and a location number of 200, the request goes to
// .../Location/100 and carries phoneNumber 200.
std::string CAnywhereModifyLoactionCmdParser::GetURISuffix() const { return kLocationPath + NumberSegment(m_strNumber); }

bool CAnywhereModifyLoactionCmdParser::ParseReponseCmd(const std::string& path) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereModifyLoactionCmdParser::ParseReponseCmd(const std::string& strFilePath = %s)\n",
                 path.c_str());
    // Only the answer to a GET holds a location to read.
    if (GetActionMethod() != EAM_GET) return false;
    pugi::xml_document document;
    if (!ORV_MiscHelper::pathFileExist(path.c_str()) || !Load(document, path)) return false;
    const bool read = parseXmlImpl(document);
    // From here on GetURISuffix names the location just read, so a following PUT addresses the
    // same one.
    m_strNumber = m_sLocation.m_strPhoneNumber;
    return read;
}

bool CAnywhereModifyLoactionCmdParser::SaveRequestCmdToFile(const std::string& path) {
    if (GetActionMethod() != EAM_PUT) return false;
    return CAnywhereAddLocationCmdParser::SaveRequestCmdToFile(path);
}

// ---- The service ----

std::string CAnywhereLocationsCmdParser::GetURISuffix() const { return kServicePath; }

bool CAnywhereLocationsCmdParser::ParseReponseCmd(const std::string& path) {
    if (GetActionMethod() != EAM_GET) return false;
    return ParseGetResponseCmdFile(path.c_str());
}

bool CAnywhereLocationsCmdParser::SaveRequestCmdToFile(const std::string& path) {
    if (GetActionMethod() != EAM_GET && GetActionMethod() != EAM_PUT) return false;
    pugi::xml_document document;
    genXmImpl(document);
    return Save(document, path);
}

bool CAnywhereLocationsCmdParser::genXmImpl(pugi::xml_document& document) {
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereLocationsCmdParser::genXmImpl\n");
    pugi::xml_node root = StartDocument(document, GetCharset(), kServiceRoot);
    root.append_child("alertAllLocationsForClickToDialCalls").text() =
        TrueOrFalse(m_arry.m_bAlertAllLocationsForClickToDialCalls);
    // Created even for an empty list, because parseImpl treats a document without this element as
    // a failure.
    pugi::xml_node locations = root.append_child("locations");
    ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereLocationsCmdParser::m_arry.m_locatArr.size(%d)\n",
                 static_cast<int>(m_arry.size()));
    for (const SAYWLocation& location : m_arry) {
        pugi::xml_node entry = locations.append_child("location");
        pugi::xml_node number = entry.append_child("phoneNumber");
        number.append_attribute("countryCode") = location.m_strCountryCode.c_str();
        number.text() = location.m_strPhoneNumber.c_str();
        entry.append_child("active").text() = TrueOrFalse(location.m_bActive);
        // Unlike the single-location document, an empty description is written here as an empty
        // element, neither nil nor left out.
        entry.append_child("description").text() = location.m_strDescription.c_str();
        entry.append_child("criteriaActivations");
    }
    return true;
}

// Shared by the file and the text reader. The former list is dropped first, so a false result
// never leaves old locations behind.
bool CAnywhereLocationsCmdParser::parseImpl(pugi::xml_document& document) {
    m_arry.clear();
    const pugi::xml_node root = document.child(kServiceRoot);
    if (!root) return false;
    const pugi::xml_node alert = root.child("alertAllLocationsForClickToDialCalls");
    // When the element is absent, the flag keeps the value it has after clear().
    if (alert) m_arry.m_bAlertAllLocationsForClickToDialCalls = IsTrue(alert);
    const pugi::xml_node locations = root.child("locations");
    // An empty locations element is a valid list of none; only its absence is a failure.
    if (!locations) return false;
    for (pugi::xml_node entry = locations.child("location"); entry; entry = entry.next_sibling()) {
        // next_sibling() also returns text and other nodes between the entries, which carry no
        // location.
        if (entry.type() != pugi::node_element) continue;
        // Tested before the entry is read, so exactly kAnywhereLocationLimit locations are kept.
        // The surplus is logged and the parse still succeeds.
        if (m_arry.size() == kAnywhereLocationLimit) {
            ANYWHERE_LOG(LOGSINK_NORMAL, "CAnywhereLocationsCmdParser: locations beyond %d dropped\n",
                         static_cast<int>(kAnywhereLocationLimit));
            break;
        }
        SAYWLocation location;
        location.m_strLocationUri = entry.child("locationUri").child_value();
        location.m_strPhoneNumber = entry.child("phoneNumber").child_value();
        location.m_strDescription = entry.child("description").child_value();
        location.m_bActive = IsTrue(entry.child("active"));
        m_arry.m_locatArr.push_back(location);
    }
    ANYWHERE_LOG(LOGSINK_NORMAL, "m_arry.m_locatArr Size[%d]\n", static_cast<int>(m_arry.size()));
    return true;
}

bool CAnywhereLocationsCmdParser::ParseGetResponseCmdFile(const char* path) {
    // Load takes a std::string, which must not be built from a null pointer.
    if (path == nullptr) return false;
    pugi::xml_document document;
    if (!Load(document, path)) return false;
    return parseImpl(document);
}

bool CAnywhereLocationsCmdParser::ParseGetResponseCmd(const char* xmlText) {
    if (xmlText == nullptr) return false;
    pugi::xml_document document;
    if (!document.load_string(xmlText)) return false;
    // The values are copied into the location's own members, so the list stays valid after this
    // local document is destroyed.
    return parseImpl(document);
}
