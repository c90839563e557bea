// ContactsFavoriteServlet: the two source files, their loops, the form and the rewrite.
#include "ContactsFavoriteServlet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "WebPageDefs.h"
#include "WebPageHelpers.h"
#include "knobstore.h"
#include "pagelog.h"
#include "rootfs.h"

namespace {

// Shows and rewrites two XML lists of directory sources, each source off or on with a priority. On
// load, each file is read, split into off and on rows and put into the template variables. On
// write, each file is read again for its display names and hidden network sources, the posted
// identifiers become a new list, and the file is replaced. Reading fills the set-aside member that
// the rewrite appends, and it empties both such members, so one file must be read and rewritten
// before the other is read.
constexpr const char* kFavoriteFile = "/config/data/favorite_setting.xml";
constexpr const char* kSearchFile = "/config/data/super_search.xml";
constexpr const char* kFavoriteRoot = "root_favorite_set";
constexpr const char* kSearchRoot = "root_super_search";
constexpr WPARAM ST_SUPERSEARCH = 52;
constexpr WPARAM ST_FAVORITE_CONFIG = 56;
constexpr std::size_t kShownSources = 10;

const char* const kNavigation[] = {"contacts-favorite", "contacts-basic",       "contacts-remote",
                                   "contacts-callinfo", "contacts-LDAP",        "contacts-multicastIP",
                                   "contacts-broadsoft"};

struct BuiltInName {
    const char* id;
    const char* name;
};
constexpr BuiltInName kBuiltInNames[] = {
    {"history", "History"},
    {"networkcalllog", "Network Calllog"},
    {"broadsoftcalllog", "Network Calllog"},
    {"localdirectory", "Local Contacts"},
    {"remotedirectory", "Remote Phone Book"},
    {"ldap", "LDAP"},
    {"broadsoftdirectory", "Network Directories"},
    {"local_directory_search", "Local Contacts"},
    {"calllog_search", "History"},
    {"remote_directory_search", "Remote Phonebook"},
    {"ldap_search", "LDAP"},
};

const char* const kFavoriteNetworkSources[] = {"broadsoftcalllog", "broadsoftdirectory", "networkcalllog"};
const char* const kSearchNetworkSources[] = {"BroadSoft_directory_search"};

bool is_path(const char* path, const char* file) { return path != nullptr && std::strcmp(path, file) == 0; }

// Whether "BSFTActive" (its decimal value) hides the network sources.
bool network_hidden(const char* networkSwitch) {
    // Whatever strtol reads as 0 hides the sources, so a missing value or a text without a leading
    // number counts as off.
    return networkSwitch == nullptr || std::strtol(networkSwitch, nullptr, 10) == 0;
}

template <std::size_t N>
bool listed(const char* const (&ids)[N], const std::string& id) {
    return std::any_of(std::begin(ids), std::end(ids), [&](const char* one) { return id == one; });
}

// Identifiers are looked up per file: "broadsoftdirectory" is a network source in the favorite
// file but not in the search file.
bool network_source(const char* path, const std::string& id) {
    if (is_path(path, kFavoriteFile)) return listed(kFavoriteNetworkSources, id);
    if (is_path(path, kSearchFile)) return listed(kSearchNetworkSources, id);
    return false;
}

std::string escaped(std::string text) {
    // The text is a copy, so the replacement leaves the source itself with its raw name.
    ReplaceSpecailStrs(text);
    return text;
}

TMPL_loop* add_row(TMPL_loop* loop, const _contactGroup& source) {
    return TMPL_add_varlist(loop, TMPL_add_var(nullptr, "selValue", escaped(source.idName).c_str(), "selName",
                                               escaped(source.displayName).c_str(), nullptr));
}

}  // namespace

std::string GetDisplayNameByID(std::string id) {
    for (const BuiltInName& entry : kBuiltInNames)
        if (id == entry.id) return entry.name;
    return "";
}

std::string GetDisplayNameByID(std::vector<_contactGroup>* sources, std::string id) {
    if (sources == nullptr) return "";
    for (const _contactGroup& source : *sources) {
        if (source.idName != id) continue;
        return source.displayName.empty() ? GetDisplayNameByID(id) : source.displayName;
    }
    return "";
}

// The base class takes the finished page, so a lambda fills it inside the initializer, before the
// members of this class exist.
ContactsFavoriteServlet::ContactsFavoriteServlet() : ConfigPageServlet([] {
    Page page;
    page.id = "contacts-favorite";
    page.logName = "ContactsFavoriteServlet";
    page.navigationKeys = {kNavigation, static_cast<int>(sizeof kNavigation / sizeof kNavigation[0])};
    return page;
}()) {}

int ContactsFavoriteServlet::onRequest(HttpRequest* request, HttpResponse* response) {
    // Held for the whole request: the set-aside lists are members, and a second request reading a
    // file in between would clear what this one has still to write back.
    std::lock_guard<std::mutex> hold(m_request);
    return ConfigPageServlet::onRequest(request, response);
}

std::vector<_contactGroup>* ContactsFavoriteServlet::setAsideListOf(const char* path) {
    if (is_path(path, kFavoriteFile)) return &networkFavoriteItems;
    if (is_path(path, kSearchFile)) return &networkSearchItems;
    return nullptr;
}

int ContactsFavoriteServlet::getContactGroupLists(std::vector<_contactGroup>* out, const char* path,
                                                  char* networkSwitch) {
    if (out == nullptr) {
        WebDebug::warn("list is empty");
        return 0;
    }
    out->clear();
    pugi::xml_document document;
    const std::string host = path != nullptr ? rootfs::map(path) : std::string();
    if (host.empty() || !document.load_file(host.c_str())) {
        WebDebug::warn("load XML file failed!!!");
        return 0;
    }
    const pugi::xml_node root = document.document_element();
    if (!root) {
        WebDebug::warn("load favorite_setting.xml error!");
        return 0;
    }
    // Both lists are emptied whichever file is read, so after a successful read they describe that
    // file and no other.
    networkFavoriteItems.clear();
    networkSearchItems.clear();
    std::vector<_contactGroup>* aside = setAsideListOf(path);
    const bool hidden = network_hidden(networkSwitch);
    for (pugi::xml_node item = root.child("item"); item; item = item.next_sibling("item")) {
        _contactGroup source;
        // pugixml gives an empty text, not null, for a missing attribute, so these assignments and
        // the strcmp below need no null test.
        source.idName = item.attribute("id_name").value();
        source.displayName = item.attribute("display_name").value();
        if (source.displayName.empty()) source.displayName = GetDisplayNameByID(source.idName);
        source.priorityText = item.attribute("priority").value();
        source.isEnabled = std::strcmp(item.attribute("enable").value(), "1") == 0;
        // A hidden network source goes aside instead of into out, so an item lands in exactly one
        // list and the caller gets only what the page may show.
        if (hidden && aside != nullptr && network_source(path, source.idName)) {
            aside->push_back(std::move(source));
        } else {
            out->push_back(std::move(source));
        }
    }
    return 1;
}

void ContactsFavoriteServlet::getLoops(std::vector<_contactGroup> sources, TMPL_loop** disabledLoop,
                                       TMPL_loop** enabledLoop) {
    // The cut is made in file order before the sort and counts the sources off and on together: of
    // twelve sources the last two get no row, whatever their priority.
    if (sources.size() > kShownSources) sources.resize(kShownSources);
    std::vector<_contactGroup> on;
    for (const _contactGroup& source : sources) {
        if (source.isEnabled) {
            on.push_back(source);
        } else if (disabledLoop != nullptr) {
            *disabledLoop = add_row(*disabledLoop, source);
        }
    }
    // Priorities are text but compare as numbers, so 9 comes before 10; an empty one counts as 0
    // and comes before 1. The stable sort keeps file order between equal priorities.
    std::stable_sort(on.begin(), on.end(), [](const _contactGroup& a, const _contactGroup& b) {
        return std::strtol(a.priorityText.c_str(), nullptr, 10) < std::strtol(b.priorityText.c_str(), nullptr, 10);
    });
    if (enabledLoop == nullptr) return;
    for (const _contactGroup& source : on) *enabledLoop = add_row(*enabledLoop, source);
}

int ContactsFavoriteServlet::getListFromPage(std::vector<_contactGroup>& out, const char** disabledIds,
                                             const char** enabledIds, std::vector<_contactGroup>* fileSources) {
    // Both arrays end at a null pointer, and a null array is read as nothing posted on that side.
    for (const char** id = disabledIds; id != nullptr && *id != nullptr; ++id) {
        _contactGroup source;
        source.idName = *id;
        // The form carries identifiers only, so the name comes from the file's own list.
        source.displayName = GetDisplayNameByID(fileSources, source.idName);
        out.push_back(std::move(source));
    }
    int position = 0;
    for (const char** id = enabledIds; id != nullptr && *id != nullptr; ++id) {
        _contactGroup source;
        source.idName = *id;
        source.isEnabled = true;
        // The order of the posted identifiers becomes the priority: "ldap" followed by "history"
        // gives them 1 and 2.
        source.priorityText = std::to_string(++position);
        source.displayName = GetDisplayNameByID(fileSources, source.idName);
        out.push_back(std::move(source));
    }
    return 1;
}

void ContactsFavoriteServlet::addNewNode(pugi::xml_node parent, std::vector<_contactGroup> sources) {
    if (!parent) {
        WebDebug::warn("ContactsFavoriteServlet::addNewNode para error");
        return;
    }
    for (const _contactGroup& source : sources) {
        pugi::xml_node item = parent.append_child("item");
        item.append_attribute("id_name") = source.idName.c_str();
        item.append_attribute("display_name") = source.displayName.c_str();
        // A source that is off is written with an empty priority; once it is switched on again,
        // its place comes from the posted order.
        item.append_attribute("priority") = source.isEnabled ? source.priorityText.c_str() : "";
        item.append_attribute("enable") = source.isEnabled ? "1" : "0";
    }
}

void ContactsFavoriteServlet::setContactGroupLists(std::vector<_contactGroup>* sources, const char* path,
                                                   char* networkSwitch) {
    // An empty list returns before the document is built, so a form without sources does not blank
    // the file.
    if (sources == nullptr || sources->empty() || path == nullptr) {
        WebDebug::warn("list is empty");
        return;
    }
    pugi::xml_document document;
    pugi::xml_node root = document.append_child(is_path(path, kSearchFile) ? kSearchRoot : kFavoriteRoot);
    if (!root) {
        WebDebug::warn("ContactsFavoriteServlet:: error to get xml root element");
        return;
    }
    addNewNode(root, *sources);
    std::vector<_contactGroup>* aside = setAsideListOf(path);
    // The set-aside sources keep their own priority and are not renumbered. If the page posts
    // priorities 1 and 2 and a set-aside source that is on holds 1, a later sort gives page 1,
    // set-aside 1, page 2, since ties go by file order.
    if (network_hidden(networkSwitch) && aside != nullptr && !aside->empty()) addNewNode(root, *aside);
    // The phone application reads the file at any time: it is replaced whole.
    std::ostringstream text;
    document.save(text, "\t", pugi::format_indent, pugi::encoding_auto);
    const std::string bytes = text.str();
    if (rootfs_replace_file(path, bytes.data(), bytes.size(), 0644) != 0)
        WebDebug::error("ContactsFavoriteServlet: %s was not written", path);
}

int ContactsFavoriteServlet::loadConfig(HttpRequest* request, HttpResponse* response) {
    std::string networkSwitch = configParser_GetConfigString("BSFTActive");
    TMPL_varlist* list = readConfigOperate(FILETYPE_PHONE, "FeaturesRecentCallEnable", static_cast<TMPL_varlist*>(nullptr), 0);
    struct Loops {
        const char* file;
        const char* enabledName;
        const char* disabledName;
    };
    const Loops files[] = {{kFavoriteFile, "enabledLoop", "disabledLoop"},
                           {kSearchFile, "enabledSearchLoop", "disabledSearchLoop"}};
    for (const Loops& file : files) {
        std::vector<_contactGroup> sources;
        if (getContactGroupLists(&sources, file.file, networkSwitch.data()) == 0) {
            // The list has not been handed to the response yet, so it must be freed here.
            TMPL_free_varlist(list);
            return 0;
        }
        TMPL_loop* enabled = nullptr;
        TMPL_loop* disabled = nullptr;
        getLoops(sources, &disabled, &enabled);
        list = TMPL_add_loop(list, file.enabledName, enabled);
        list = TMPL_add_loop(list, file.disabledName, disabled);
    }
    list = readConfigOperate(FILETYPE_PHONE, "BSFTActive", list, 0);
    list = showItemsByLevel(list, request);
    setPageTemplate(response, list);
    return 1;
}

int ContactsFavoriteServlet::writeConfig(HttpRequest* request, HttpResponse* response) {
    // While IsInTalking reports true nothing is written, and 1 is returned as for a handled
    // request.
    if (IsInTalking(response)) {
        WebDebug::info("Talking,please wait...");
        return 1;
    }
    std::string networkSwitch = configParser_GetConfigString("BSFTActive");
    struct Form {
        const char* file;
        const char* disabledField;
        const char* enabledField;
    };
    const Form forms[] = {{kFavoriteFile, "disabled", "enabled"}, {kSearchFile, "searchdisabled", "searchenabled"}};
    for (const Form& form : forms) {
        std::vector<_contactGroup> fileSources;
        // Needed although the page posts its whole list: this read supplies the display names and
        // fills the set-aside list that setContactGroupLists appends below.
        getContactGroupLists(&fileSources, form.file, networkSwitch.data());
        std::vector<_contactGroup> posted;
        getListFromPage(posted, request->getParameterValues(form.disabledField),
                        request->getParameterValues(form.enabledField), &fileSources);
        setContactGroupLists(&posted, form.file, networkSwitch.data());
    }
    const char* recent = request->getParameter("FeaturesRecentCallEnable");
    WebDebug::info("get request : FeaturesRecentCallEnable=%s", recent != nullptr ? recent : "(null)");
    // An absent field leaves the setting as it is.
    if (recent != nullptr) writeConfigOperate(FILETYPE_PHONE, "FeaturesRecentCallEnable", recent, 0);
    // Sent after both files and the setting are dealt with, so that a receiver reading them on the
    // message finds the new content.
    msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_FAVORITE_CONFIG, 0);
    msgBroadpostThreadMsg(BROAD_MSG_CONFIG_CHANGE, ST_SUPERSEARCH, 0);
    redirectToLoad(response, 0);
    return 1;
}

// The servlet is made with new and returned as a raw pointer, so the caller owns it.
extern "C" HttpServlet* createContactsFavoriteServlet() { return new ContactsFavoriteServlet(); }
