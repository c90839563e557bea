#pragma once
// The page "contacts-favorite": which directory sources the phone's shortcut list offers
// (/config/data/favorite_setting.xml) and which ones its combined search asks
// (/config/data/super_search.xml), each on or off and the ones on in order, and the switch
// "FeaturesRecentCallEnable".
//
// While "BSFTActive" is 0 the network sources are not shown; they are kept aside when a file is
// read and written back after the page's sources, so that a write does not lose them. One
// request of this page runs at a time.
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "ConfigPageServlet.h"

// One source of a file.
struct _contactGroup {
    std::string displayName;
    bool isEnabled = false;
    std::string priorityText;
    std::string idName;
};

// The built-in name of a source identifier; "" for an unknown one.
std::string GetDisplayNameByID(std::string id);
// The display name of the first source with that identifier (its own, else the built-in one);
// "" when there is none or no list.
std::string GetDisplayNameByID(std::vector<_contactGroup>* sources, std::string id);

class ContactsFavoriteServlet : public ConfigPageServlet {
public:
    ContactsFavoriteServlet();

    int onRequest(HttpRequest* request, HttpResponse* response) override;
    int loadConfig(HttpRequest* request, HttpResponse* response) override;
    int writeConfig(HttpRequest* request, HttpResponse* response) override;

    // Reads a source file into `out`, setting the network sources aside while `networkSwitch`
    // is 0; 1, or 0 when there is no list or the file cannot be read.
    int getContactGroupLists(std::vector<_contactGroup>* out, const char* path, char* networkSwitch);
    // The rows of the first ten sources: the ones off in file order, the ones on by priority.
    void getLoops(std::vector<_contactGroup> sources, TMPL_loop** disabledLoop, TMPL_loop** enabledLoop);
    // Appends the posted sources: the ones off, then the ones on numbered from 1, named as in
    // `fileSources`. 1.
    int getListFromPage(std::vector<_contactGroup>& out, const char** disabledIds, const char** enabledIds,
                        std::vector<_contactGroup>* fileSources);
    // Rewrites a source file from `sources` (and the sources set aside while `networkSwitch` is
    // 0); an empty list leaves the file.
    void setContactGroupLists(std::vector<_contactGroup>* sources, const char* path, char* networkSwitch);
    void addNewNode(pugi::xml_node parent, std::vector<_contactGroup> sources);

private:
    // The set-aside list of a file, or null for a file without network sources.
    std::vector<_contactGroup>* setAsideListOf(const char* path);

    std::mutex m_request;
    std::vector<_contactGroup> networkFavoriteItems;
    std::vector<_contactGroup> networkSearchItems;
};

extern "C" HttpServlet* createContactsFavoriteServlet();
