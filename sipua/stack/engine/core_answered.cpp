// Records of answered non-INVITE server transactions (see core_answered.h).
#include "stack/engine/core_answered.h"

#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

// Remembers answers in the order they were given and finds them again by the identity of the
// request. The map gives a key's serial number, and the serial number minus first_serial is the
// record's place in the deque: with first_serial 5, serial 7 is at index 2. Dropping from the
// front therefore needs no change to the other map entries. The functions that keep, find, drop
// and count take the mutex first, and the two drop methods here rely on their caller holding it.
struct core_answered_t {
    struct record_t {
        std::string key;  // branch, method and source
        std::string response;
        int socket;
        int64_t until_ms;
    };
    std::mutex mutex;
    std::deque<record_t> records;                    // in the order they were kept
    std::unordered_map<std::string, size_t> by_key;  // key -> serial number of its record
    size_t first_serial = 0;                         // serial number of records.front()

    // Drops the oldest record, and its key unless a newer record took the key over.
    void drop_oldest() {
        // When a key was kept as serial 3 and again as serial 9, the map says 9, so dropping
        // record 3 leaves the entry of the newer record in place.
        const auto found = by_key.find(records.front().key);
        if (found != by_key.end() && found->second == first_serial) by_key.erase(found);
        records.pop_front();
        ++first_serial;
    }
    // Drops the records ended by now_ms from the front (they end in about the order they were kept).
    void drop_ended(int64_t now_ms) {
        while (!records.empty() && records.front().until_ms <= now_ms) drop_oldest();
    }
};

namespace {

std::string key_of(const std::string& branch, const std::string& method, const std::string& host, int port) {
    // Zero bytes separate the parts, so that "ab" with "c" and "a" with "bc" give different keys.
    // They are appended by count because a "\0" literal would count as an empty string.
    std::string key = branch;
    key.append(1, '\0').append(method).append(1, '\0').append(host).append(1, '\0').append(std::to_string(port));
    return key;
}

}  // namespace

core_answered_t* core_answered_new() { return new (std::nothrow) core_answered_t(); }

void core_answered_free(core_answered_t* answered) { delete answered; }

bool core_answered_keep(core_answered_t* answered, const std::string& branch, const std::string& method,
                        const std::string& source_host, int source_port, int socket, std::string response,
                        int64_t now_ms, int64_t until_ms) {
    if (answered == nullptr || branch.empty()) return false;
    std::lock_guard<std::mutex> lock(answered->mutex);
    answered->drop_ended(now_ms);
    while (answered->records.size() >= static_cast<size_t>(CORE_ANSWERED_LIMIT)) answered->drop_oldest();
    try {
        std::string key = key_of(branch, method, source_host, source_port);
        // This is the serial number of the record appended next: with first_serial 10 and 4
        // records it is 14. A key that is there already now leads to the newer record.
        answered->by_key[key] = answered->first_serial + answered->records.size();
        answered->records.push_back({std::move(key), std::move(response), socket, until_ms});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool core_answered_find(core_answered_t* answered, const std::string& branch, const std::string& method,
                        const std::string& source_host, int source_port, int64_t now_ms, std::string* response,
                        int* socket) {
    if (answered == nullptr || branch.empty()) return false;
    std::lock_guard<std::mutex> lock(answered->mutex);
    answered->drop_ended(now_ms);
    const auto found = answered->by_key.find(key_of(branch, method, source_host, source_port));
    if (found == answered->by_key.end()) return false;
    const core_answered_t::record_t& record = answered->records[found->second - answered->first_serial];
    // Dropping from the front stops at the first record that has not ended, so an ended one may
    // still stand behind a record with a later end. A record counts as ended in the very
    // millisecond until_ms.
    if (record.until_ms <= now_ms) return false;
    *response = record.response;
    *socket = record.socket;
    return true;
}

void core_answered_drop_ended(core_answered_t* answered, int64_t now_ms) {
    if (answered == nullptr) return;
    std::lock_guard<std::mutex> lock(answered->mutex);
    answered->drop_ended(now_ms);
}

size_t core_answered_count(core_answered_t* answered) {
    if (answered == nullptr) return 0;
    std::lock_guard<std::mutex> lock(answered->mutex);
    return answered->records.size();
}
