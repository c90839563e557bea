// The XSI request of personal simultaneous ring.
#include "SimultaneousRingParse.h"

#include <cstring>

#include "BWCallControlDocument.h"
#include "BWCallControlLog.h"
#include "SimultaneousRingManager.h"
#include "orvmsghandler.h"

namespace {

// Translates simultaneous ring settings to and from the service's XML document. A PUT starts from
// the settings given to SetSimultaneousRingInfo and writes them out; an answer is parsed into the
// same member, whichever method was used. OnXSIActionResponse then stores that member in
// CSimultaneousRingManager under the line id and sends a notification. As the notification carries
// no settings, its receiver has to fetch them from the manager.
constexpr char kServiceName[] = "SimultaneousRingPersonal";
// These two texts are the values of "incomingCalls" in the document. The first is also compared
// exactly when reading, so changing its wording or case would change how answers are understood.
constexpr char kDoNotRingIfOnCall[] = "Do not Ring if on a Call";
constexpr char kRingForAllIncomingCalls[] = "Ring for all Incoming Calls";

const char* TrueOrFalse(bool value) { return value ? "true" : "false"; }
// A missing element has an empty value in pugixml and so reads as false, as does any text other
// than lower-case "true".
bool IsTrue(const pugi::xml_node& element) { return std::strcmp(element.child_value(), "true") == 0; }

}  // namespace

CSimultaneousRingParse::CSimultaneousRingParse() {
    SetCharset("ISO-8859-1");
    SetServiceName(kServiceName);
}

CSimultaneousRingParse::~CSimultaneousRingParse() = default;

CXSIActionCmdBase::String CSimultaneousRingParse::GetURISuffix() const {
    return String("services/") + GetServiceName();
}

bool CSimultaneousRingParse::SaveRequestCmdToFile(const char* path) {
    // Only a PUT carries a document; for other methods writing nothing is a success.
    if (GetActionMethod() != EAM_PUT) return true;
    const SSimultaneousRing& settings = m_sSimultaneousRing;
    pugi::xml_document document;
    pugi::xml_node root = bwcallcontrol::StartDocument(document, GetCharset(), GetServiceName());
    // The service is sent as active only if there is something to ring: bActive true with an empty
    // list goes out as "false".
    root.append_child("active").text() = TrueOrFalse(settings.bActive && !settings.vecLocations.empty());
    root.append_child("incomingCalls").text() =
        settings.bDoNotRingIfOnCall ? kDoNotRingIfOnCall : kRingForAllIncomingCalls;
    // An empty list is written as an explicit nil element and not left out, so the document still
    // states that there are no locations.
    if (settings.vecLocations.empty()) {
        bwcallcontrol::AppendNilElement(root, "simRingLocations");
    } else {
        pugi::xml_node locations = root.append_child("simRingLocations");
        for (const SSimRingLocation& location : settings.vecLocations) {
            // Entries without an address are skipped: of three locations whose second is blank,
            // two are written, in their original order.
            if (location.strAddress.IsEmpty()) continue;
            pugi::xml_node entry = locations.append_child("simRingLocation");
            entry.append_child("address").text() = static_cast<const char*>(location.strAddress);
            entry.append_child("answerConfirmationRequired").text() = TrueOrFalse(location.bAnswerConfirmationRequired);
        }
    }
    return bwcallcontrol::SaveDocument(document, path);
}

bool CSimultaneousRingParse::ParseReponseCmdFromFile(const char* path) {
    BWCALLCONTROL_LOG(LOGSINK_NORMAL, "bool CSimultaneousRingParse::ParseReponseCmdFromFile(LPCSTR strFilePath = %s)\n",
                      path != nullptr ? path : "");
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = bwcallcontrol::LoadDocument(document, path);
    if (!parsed) {
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CSimultaneousRingParse::ParseReponseCmdFromFile parse xml error status[%d]\n",
                          static_cast<int>(parsed.status));
        return false;
    }
    const pugi::xml_node root = document.document_element();
    if (!root || std::strcmp(root.name(), GetServiceName()) != 0) {
        BWCALLCONTROL_LOG(LOGSINK_NORMAL,
                          "CSimultaneousRingParse:ParseReponseCmdFromFile ReponseCmd %s do not match %s\n", root.name(),
                          static_cast<const char*>(GetServiceName()));
        return false;
    }
    const pugi::xml_node active = root.child("active");
    const pugi::xml_node incomingCalls = root.child("incomingCalls");
    // Both elements are checked before a field is assigned, so a rejected document leaves the
    // settings as they were.
    if (!active || !incomingCalls) {
        BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CSimultaneousRingParse:ParseReponseCmdFromFile no %s\n",
                          !active ? "active" : "incomingCalls");
        return false;
    }
    m_sSimultaneousRing.bActive = IsTrue(active);
    // Any text other than the "do not ring" value, even an unknown one, counts as ringing for all
    // calls.
    m_sSimultaneousRing.bDoNotRingIfOnCall = std::strcmp(incomingCalls.child_value(), kDoNotRingIfOnCall) == 0;
    // The result is ignored because the location list is optional. Without it the earlier list
    // stays: for a PUT the one sent, for a GET started by the manager the empty default.
    ParseSimRingLocation(root);
    return true;
}

bool CSimultaneousRingParse::ParseSimRingLocation(const pugi::xml_node& parent) {
    const pugi::xml_node locations = parent.child("simRingLocations");
    if (!locations) return false;
    std::vector<SSimRingLocation>& kept = m_sSimultaneousRing.vecLocations;
    // Clearing comes only after the element was found. An element with no entries, such as a nil
    // one, therefore empties the list, while a missing element keeps it.
    kept.clear();
    // Stepping by name passes over other elements and text between the locations.
    for (pugi::xml_node entry = locations.child("simRingLocation"); entry; entry = entry.next_sibling("simRingLocation")) {
        SSimRingLocation location;
        location.strAddress = entry.child("address").child_value();
        location.bAnswerConfirmationRequired = IsTrue(entry.child("answerConfirmationRequired"));
        kept.push_back(location);
    }
    return true;
}

void CSimultaneousRingParse::OnXSIActionResponse(const char* path) {
    if (!ParseReponseCmdFromFile(path)) return;
    // Saved before notifying, because receivers read the settings from the manager's cache.
    CSimultaneousRingManager::GetInstance()->SaveSimultaneousRingInfo(m_sSimultaneousRing, m_nLineID);
    if (GetActionMethod() == EAM_PUT) {
        OrvMsgHandler_NotifyApp(false, NETFEATURE_SIMRING_SAVED, 0, m_nLineID);
    } else if (GetActionMethod() == EAM_GET) {
        OrvMsgHandler_NotifyApp(false, NETFEATURE_SIMRING_LOADED, 0, m_nLineID);
    }
}

// The cache is left untouched, so the settings known before the failed request remain available.
void CSimultaneousRingParse::OnRequestError(NS_TA::TaskActionErrorType error) {
    BWCALLCONTROL_LOG(LOGSINK_NORMAL, "CSimultaneousRingParse::OnRequestError\n");
    OrvMsgHandler_NotifyApp(false, NETFEATURE_SIMRING_ERROR, error, m_nLineID);
}
