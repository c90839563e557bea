#pragma once
// Shared parts of the LDAP client wrapper: its settings, the filter, the result chain and the
// scripted test mode.
#include <ldap.h>

#include <string>
#include <string_view>
#include <vector>

#include "dirquery.h"
#include "logsink.h"

// The wrapper logs with the background jobs, whose LDAP job it serves.
#define DQ_LOG(level, ...) app_log(58, (level), __VA_ARGS__)

namespace dirquery {

constexpr int kDefaultPort = 389;
constexpr int kDefaultVersion = 3;
constexpr int kMaxRecords = 1000;

// The settings of one connection, read from the configuration store when it is bound.
struct Settings {
    std::string host;  // as the URI needs it: an IPv6 address in brackets; empty when unusable
    int port = kDefaultPort;
    int version = kDefaultVersion;
    std::string user;
    std::string base;
    std::string number_filter;
    std::vector<std::string> name_attrs;
    std::vector<std::string> number_attrs;
    int max_records = kMaxRecords;
};

Settings read_settings();
// The bind password; the caller wipes it after use (wipe()).
std::string read_password();
void wipe(std::string& secret);

// The key as a literal filter value (RFC 4515 section 3).
std::string escape_filter_value(std::string_view key);
// The search filter for `key`; empty when the settings give no number attribute to search.
std::string build_filter(const Settings& settings, const char* key);
// Attribute names separated by blanks or commas; names that are not attribute descriptions are
// left out with a warning.
std::vector<std::string> parse_attributes(const std::string& list);

// Builds a result chain of at most `limit` records.
class ChainBuilder {
public:
    explicit ChainBuilder(int limit) : limit_(limit) {}
    ~ChainBuilder() { trelvik_ldap_memfree(head_); }
    ChainBuilder(const ChainBuilder&) = delete;
    ChainBuilder& operator=(const ChainBuilder&) = delete;

    bool full() const { return count_ >= limit_; }
    // Appends a record unless the chain is full or the number is empty, holds a NUL or is too
    // long; the name is cut at a NUL and to whole UTF-8 characters.
    void append(std::string_view name, std::string_view number);
    // The chain, owned by the caller from now on.
    trelvik_ldap_entry* release();

private:
    int limit_;
    int count_ = 0;
    trelvik_ldap_entry* head_ = nullptr;
    trelvik_ldap_entry* tail_ = nullptr;
};

// Scripted mode (dirqueryx.h): whether a script is set, and the scripted answers of a connection
// bound while one was (each records the call; with the script gone they fail).
bool script_active();
bool script_bind();
bool script_search(const std::string& key, const std::string& filter);
bool script_result(const timeval& timeout, int max_records, trelvik_ldap_entry** chain);
int script_unbind();

// The search observer, run on the searching thread.
void notify_search(const char* key);
// Counts connections bound (+1) and unbound (-1).
void count_session(int change);

}  // namespace dirquery

struct trelvik_ldap_session {
    LDAP* ld = nullptr;  // null for a scripted connection
    bool scripted = false;
    int next_msgid = 1;  // scripted searches
    dirquery::Settings settings;
};
