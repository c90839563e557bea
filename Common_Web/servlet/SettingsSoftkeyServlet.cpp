// SettingsSoftkeyServlet: call states, their enabled and disabled soft keys, writes and resets.
#include "SettingsSoftkeyServlet.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "ReadFiles.h"
#include "VeskList.h"
#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "WebTextHelpers.h"
#include "WebXmlFile.h"
#include "pagelog.h"

namespace {

// Edits soft-key layouts held in XML files, one element per call state. Each operation takes the
// posted identifier, lets FindState split and check it and load the file, and then works on the
// state's sections inside that loaded document. Writing and resetting first copy the key types
// out, then empty the sections, refill them and save the whole file, so this order must hold. Both
// end in a redirect to "load" with the same identifier, which builds the page afresh from the
// saved file.
constexpr WPARAM ST_SOFTKEY = 36;
constexpr const char* kFolder = "/config/softkey/";
constexpr const char* kDefaultState = "Dialing.xml";
constexpr std::size_t kIdentifierMax = 63;

const char* const kNavigation[] = {"settings-softkey", "settings-preference", "settings-datetime", "settings-upgrade",
                                   "settings-autop",   "settings-config",     "settings-dialplan", "settings-voice",
                                   "settings-ring",    "settings-tones",      "settings-tr069"};
const char* const kItems[] = {"PhoneCustomSoftKey", "PhoneSoftKeyType"};
// Names listed here are the ones handed to runOperation, and "reset" needs write access.
constexpr ConfigPageServlet::Operation kOperations[] = {{"reset", ConfigPageServlet::Access::Write}};

// Soft keys of the network-server features.
bool ServerFeature(const std::string& type) {
    static const char* const kTypes[] = {"Gpark", "PriHold", "Park", "Emergcy", "Trace", "Disp Code", "Call Info",
                                         "Retrieve"};
    return std::any_of(std::begin(kTypes), std::end(kTypes), [&type](const char* name) { return type == name; });
}

bool HoldsBackServerFeatures() {
    // Just the exact text "0" holds the keys back. The buffer starts empty, so a value that is not
    // filled in leaves them visible.
    char text[kConfigValueSize] = "";
    readConfigOperate(FILETYPE_PHONE, "BSFTActive", text, 0);
    return std::strcmp(text, "0") == 0;
}

// A call state found in its layout file.
struct State {
    std::string file;  // the plain file name, "Dialing.xml"
    pugi::xml_document doc;
    pugi::xml_node node;  // empty when the file has no state of that name
};

// The posted identifier, "Dialing.xml" when there is none.
std::string Identifier(HttpRequest* request) {
    const char* posted = request->getParameter("callStates");
    // An empty posted value is not null, so it does not become the default; FindState then rejects
    // it for its empty file part.
    return posted != nullptr ? posted : kDefaultState;
}

// Splits the identifier and finds its state; false when it names no file that can be loaded.
bool FindState(const std::string& identifier, State& state) {
    // The first colon divides the identifier: "Dialing.xml:Dialing" gives the file "Dialing.xml"
    // and the state "Dialing". Without a colon, find gives npos and substr(0, npos) takes the
    // whole text as the file.
    const std::size_t colon = identifier.find(':');
    state.file = identifier.substr(0, colon);
    const std::string name = colon == std::string::npos ? "" : identifier.substr(colon + 1);
    WebDebug::info("get softkey size = %d", colon == std::string::npos ? 1 : 2);
    // Must come before the path is joined. SaveState later writes to the same state.file, so this
    // test also decides which files can be written: with no slash and neither "." nor "..", the
    // name stays directly inside kFolder.
    if (identifier.size() > kIdentifierMax || state.file.empty() || state.file == "." || state.file == ".." ||
        state.file.find('/') != std::string::npos) {
        WebDebug::warn("SettingsSoftkeyServlet: the call state names no layout file");
        return false;
    }
    LoadXmlFile(kFolder + state.file, state.doc);
    // Success of the load is judged by the document having an element at all, not by a result of
    // LoadXmlFile.
    pugi::xml_node first = FirstElement(state.doc);
    if (!first) {
        WebDebug::warn("load %s error!", state.file.c_str());
        return false;
    }
    if (!name.empty()) {
        WebDebug::info("search node = %s", name.c_str());
        // A state name that the file lacks leaves the node empty, yet the function still returns
        // true. Operations on an empty pugixml node do nothing, so callers then see empty sections
        // and change nothing in the document.
        state.node = state.doc.child(name.c_str());
    } else {
        state.node = first;
    }
    return true;
}

// The types of a section's "Key" children; with `heldBack` the server-feature types go there
// while "BSFTActive" is "0".
void SectionTypes(const pugi::xml_node& section, std::vector<std::string>& types, std::vector<std::string>* heldBack) {
    // The setting is read once per section, not per key. A null heldBack switches the filter off,
    // which resetDefault uses to get the complete default list.
    const bool hide = heldBack != nullptr && HoldsBackServerFeatures();
    for (pugi::xml_node key = section.first_child(); key; key = key.next_sibling()) {
        // Siblings can also be comments or text, which have no name "Key". A key without "Type"
        // yields an empty type and is still listed.
        if (std::strcmp(key.name(), "Key") != 0) continue;
        const std::string type = key.attribute("Type").value();
        (hide && ServerFeature(type) ? *heldBack : types).push_back(type);
    }
}

// Adds at the end of the section, so the order of the types becomes the order in the file. A
// section that the state lacks is skipped, not created.
void AppendKeys(pugi::xml_node section, const std::vector<std::string>& types) {
    if (!section) return;
    for (const std::string& type : types) section.append_child("Key").append_attribute("Type").set_value(type.c_str());
}

// Clears all children, comments and text included, not just the keys. The first child is fetched
// anew on each pass because a removed node can no longer be used to reach the next one.
void RemoveKeys(pugi::xml_node section) {
    while (section && section.first_child()) section.remove_child(section.first_child());
}

std::vector<std::string> PostedTypes(HttpRequest* request, const char* field) {
    const char* posted = request->getParameter(field);
    // A field that was not posted is handled like one posted empty.
    std::string text = posted != nullptr ? posted : "";
    VeskList<std::string> pieces;
    String2List(pieces, text, ',');
    std::vector<std::string> types;
    for (auto* node = pieces.begin(); node != pieces.end(); node = node->next) types.push_back(node->value);
    return types;
}

TMPL_loop* KeyLoop(const std::vector<std::string>& types) {
    TMPL_loop* loop = nullptr;
    for (const std::string& type : types) {
        std::string key = type;
        ReplaceSpecailStrs(key);
        // The comparison uses the type before escaping, and just the label changes: "key" still
        // carries "Line", the value that a write has to post back. With no types the loop stays
        // null.
        const std::string shown = type == "Line" ? "Line Selection" : key;
        loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "key", key.c_str(), "displaykey", shown.c_str(), nullptr));
    }
    return loop;
}

// Every state of every layout file, the one named by the identifier selected.
TMPL_loop* CallStatesLoop(std::string identifier) {
    std::list<std::string> files;
    ReadFiles().FindFiles(&files, kFolder, ".xml", false, false);
    if (identifier == kDefaultState) identifier = "Dialing.xml:Dialing";
    WebDebug::info("strCurentState=%s", identifier.c_str());
    TMPL_loop* loop = nullptr;
    for (const std::string& file : files) {
        // The names from FindFiles are used without their extension, so ".xml" is put back here
        // and in the option value.
        const std::string path = kFolder + file + ".xml";
        WebDebug::info("softkey : strFilePath = %s", path.c_str());
        pugi::xml_document doc;
        LoadXmlFile(path, doc);
        for (pugi::xml_node state = doc.first_child(); state; state = state.next_sibling()) {
            // Declarations and comments at the top level are no call states.
            if (state.type() != pugi::node_element) continue;
            WebDebug::info("nodeChild.name =%s", state.name());
            std::string value = file + ".xml:" + state.name();
            // Compared before ReplaceSpecailStrs changes the text; afterwards a name with a
            // replaced character would no longer equal the posted identifier.
            const bool selected = value == identifier;
            std::string name = state.name();
            ReplaceSpecailStrs(value);
            ReplaceSpecailStrs(name);
            loop = TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selValue", value.c_str(), "selName", name.c_str(),
                                                       "selected", selected ? "1" : "0", nullptr));
        }
    }
    return loop;
}

// Writes the whole document back, so the other states of the file are saved along with the changed
// one. A failure is logged, and both callers still redirect.
bool SaveState(const State& state) {
    if (SaveXmlFile(kFolder + state.file, state.doc)) return true;
    WebDebug::warn("SettingsSoftkeyServlet: %s%s could not be saved", kFolder, state.file.c_str());
    return false;
}

}  // namespace

SettingsSoftkeyServlet::SettingsSoftkeyServlet()
    : ConfigPageServlet([] {
          Page page;
          page.id = "settings-softkey";
          page.logName = "SettingsSoftkeyServlet";
          page.navigationKeys = {kNavigation, sizeof kNavigation / sizeof kNavigation[0]};
          page.itemKeys = {kItems, 2};
          // No message area is set here; writeConfig sends the ST_SOFTKEY broadcast itself.
          page.tr069 = true;
          page.moreOperations = {kOperations, 1};
          return page;
      }()) {}

int SettingsSoftkeyServlet::runOperation(const char* name, HttpRequest* request, HttpResponse* response) {
    // The name needs no test while "reset" is the single entry of kOperations; a second entry
    // would need a choice here.
    return resetDefault(request, response);
}

int SettingsSoftkeyServlet::loadConfig(HttpRequest* request, HttpResponse* response) {
    const std::string identifier = Identifier(request);
    WebDebug::info("fileName = %s", identifier.c_str());
    State state;
    std::vector<std::string> enabled;
    std::vector<std::string> disabled;
    std::vector<std::string> heldBack;  // not shown
    TMPL_loop* states = nullptr;
    // When no file can be loaded the page is still shown, with empty lists and no states to choose
    // from.
    if (FindState(identifier, state)) {
        SectionTypes(state.node.child("Disable"), disabled, &heldBack);
        SectionTypes(state.node.child("Enable"), enabled, &heldBack);
        states = CallStatesLoop(identifier);
    }
    if (states == nullptr) WebDebug::warn("statesLoop is NULL!!");
    // The cast picks the overload that adds the value to a template list; the null starts a new
    // list, which the following calls extend.
    TMPL_varlist* list = readConfigOperate(FILETYPE_PHONE, "BSFTActive", static_cast<TMPL_varlist*>(nullptr), 0);
    list = readConfigOperate(FILETYPE_PHONE, "CustomSoftkeySwitch", list, 0);
    list = TMPL_add_loop(list, "statesLoop", states);
    list = TMPL_add_loop(list, "enabledLoop", KeyLoop(enabled));
    list = TMPL_add_loop(list, "disabledLoop", KeyLoop(disabled));
    list = showItemsByLevel(list, request);
    list = GetTR069Supported(list);
    setPageTemplate(response, list);
    return 1;
}

int SettingsSoftkeyServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    // During a call neither the layout file nor the setting is touched.
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    const std::string identifier = Identifier(request);
    WebDebug::info("fileName = %s", identifier.c_str());
    State state;
    if (FindState(identifier, state)) {
        const std::vector<std::string> selected = PostedTypes(request, "selectSoftKeys");
        const std::vector<std::string> unselected = PostedTypes(request, "unSelectSoftKeys");
        // The keys this state holds back from the page stay in it, in its "Disable" section.
        std::vector<std::string> shown;
        std::vector<std::string> heldBack;
        pugi::xml_node disable = state.node.child("Disable");
        pugi::xml_node enable = state.node.child("Enable");
        // Has to run before RemoveKeys, since it reads the nodes that are about to go. The visible
        // types land in "shown" and are replaced by the posted lists; just heldBack is used again.
        SectionTypes(disable, shown, &heldBack);
        SectionTypes(enable, shown, &heldBack);
        RemoveKeys(disable);
        RemoveKeys(enable);
        // Example with "BSFTActive" at "0": "Enable" holds Line and Park, "Disable" holds DND, so
        // the page offers Line and DND. Posting DND as selected and Line as unselected leaves DND
        // in "Enable", and Line, then Park in "Disable". A held-back key that was enabled is thus
        // moved to "Disable".
        AppendKeys(disable, unselected);
        AppendKeys(disable, heldBack);
        AppendKeys(enable, selected);
        SaveState(state);
    }
    // Written even when no layout was found. The broadcast follows the save, so a receiver that
    // reads the layout file on this message meets the new keys.
    if (writeConfigOperate(FILETYPE_PHONE, "CustomSoftkeySwitch", request, 0) == 1)
        msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_SOFTKEY, 0);
    // The identifier is request text; encoding keeps characters such as "&" from splitting the
    // query, so "load" receives the same state again.
    response->sendRedirect(("/servlet?p=settings-softkey&q=load&callStates=" + PercentEncoded(identifier)).c_str());
    return 1;
}

int SettingsSoftkeyServlet::resetDefault(HttpRequest* request, HttpResponse* response) {
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    const std::string identifier = Identifier(request);
    WebDebug::info("fileName = %s", identifier.c_str());
    State state;
    if (FindState(identifier, state)) {
        std::vector<std::string> defaults;
        // Passing null for heldBack keeps the server-feature types in the defaults whatever
        // "BSFTActive" says.
        SectionTypes(state.node.child("Default"), defaults, nullptr);
        std::vector<std::string> moved;
        const struct {
            const char* section;
            const char* word;
        } sections[] = {{"Enable", "enable"}, {"Disable", "disable"}};
        for (const auto& part : sections) {
            pugi::xml_node section = state.node.child(part.section);
            if (!section) continue;
            WebDebug::info("get %s list ...", part.word);
            // Types outside the defaults are collected before the section is emptied, those of
            // "Enable" first. Types among the defaults are dropped here because they come back in
            // "Enable".
            for (pugi::xml_node key = section.child("Key"); key; key = key.next_sibling("Key")) {
                const std::string type = key.attribute("Type").value();
                WebDebug::info("type = %s", type.c_str());
                if (std::find(defaults.begin(), defaults.end(), type) == defaults.end()) moved.push_back(type);
            }
            RemoveKeys(section);
            WebDebug::info("node%s list is empty?(%d)", part.section, section.first_child() ? 0 : 1);
        }
        WebDebug::info("start to write disable list ...");
        WebDebug::info("Add type: Empty");
        pugi::xml_node disable = state.node.child("Disable");
        // "Empty" is put first and skipped in the loop below, so it appears once in "Disable" even
        // if it was there before. Example: defaults Line and Cancel, "Enable" DND and Line,
        // "Disable" Empty and Cancel. The result is "Disable" with Empty and DND, and "Enable"
        // with Line and Cancel.
        AppendKeys(disable, {"Empty"});
        for (const std::string& type : moved) {
            if (type == "Empty") continue;
            WebDebug::info("type: %s", type.c_str());
            AppendKeys(disable, {type});
        }
        WebDebug::info("start to write Default list ...");
        for (const std::string& type : defaults) WebDebug::info("type: %s", type.c_str());
        // The defaults are copied, and the "Default" section itself stays untouched, so a later
        // reset finds it again.
        AppendKeys(state.node.child("Enable"), defaults);
        SaveState(state);
    }
    response->sendRedirect(("/servlet?p=settings-softkey&q=load&callStates=" + PercentEncoded(identifier)).c_str());
    return 1;
}

extern "C" HttpServlet* createSettingsSoftkeyServlet() { return new SettingsSoftkeyServlet(); }
