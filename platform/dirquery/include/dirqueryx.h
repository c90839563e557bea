#pragma once
// Test hooks of the LDAP client wrapper. While a script is set, the trelvik_ldap_* calls answer
// from it instead of a server: they build the filter from the settings as for a server, record
// what they were asked, and give the script's entries as the result chain.
#include <functional>
#include <string>
#include <vector>

struct dirqueryx_entry {
    std::string name;
    std::string number;
};

struct dirqueryx_script {
    bool bind = true;                      // the bind gives a handle
    bool search = true;                    // the search is started
    bool result = true;                    // the result arrives (else the wait times out)
    std::vector<dirqueryx_entry> entries;  // the result's entries, in this order
    int unbind_result = 0;
};

// What the scripted calls were asked.
struct dirqueryx_record {
    int binds = 0;
    int searches = 0;
    int results = 0;
    int unbinds = 0;
    std::string key;     // of the last search
    std::string filter;  // the filter built for it
    timeval timeout{};   // of the last result wait
};

// Sets the script (copied) and clears the record; null goes back to real servers.
void dirqueryx_set_script(const dirqueryx_script* script);
dirqueryx_record dirqueryx_recorded();

// Runs on the thread of every search, scripted or not, with the key; an empty function removes it.
void dirqueryx_set_search_observer(std::function<void(const char* key)> observer);

// Connections (scripted or not) bound and not yet unbound, in the whole process.
int dirqueryx_open_sessions();
