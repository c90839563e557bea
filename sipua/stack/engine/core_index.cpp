// Branch and Call-ID index of an engine's transactions (see core_index.h).
#include "stack/engine/core_index.h"

#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "msg/message.h"
#include "msg/records.h"
#include "msg/single_value.h"
#include "msg/uri.h"
#include "msg/via.h"
#include "stack/engine/core_transaction.h"

// Narrows the search for a message's transaction to the few that share its branch or its Call-ID,
// and leaves the decision to a visitor function. Adding files the transaction's pointer under both
// keys and records those keys; removing uses the record to find the same buckets again. Finding
// tries the branch first and, for requests only, the Call-ID next. The index does not own the
// transactions, so each must be removed before it is freed.
struct core_transaction_index_t {
    using Buckets = std::unordered_map<std::string, std::vector<core_transaction_t*>>;
    Buckets by_branch;
    Buckets by_call_id;
    // The keys as they were at filing time, so removal still works if the transaction's Via or
    // Call-ID has changed since.
    std::unordered_map<const core_transaction_t*, std::pair<std::string, std::string>> keys;
};

namespace {

// The branch text of a Via; empty without one.
std::string branch_key(const core_via_t* via) {
    core_uri_param_t* branch = nullptr;
    if (via == nullptr || core_uri_param_get_by_name(&via->params, "branch", &branch) != 0 || branch == nullptr ||
        branch->value == nullptr)
        return {};
    return branch->value;
}

// Number and host of a Call-ID as one text, matching exactly when core_call_id_match does.
std::string call_id_key(const core_call_id_t* call_id) {
    if (call_id == nullptr || call_id->number == nullptr) return {};
    std::string key = call_id->number;
    // A C string cannot contain the zero byte, so number and host cannot run into each other. The
    // "h" tells an empty host from a missing one: number "a1" with host "pc" gives a1, zero, hpc,
    // and without a host just a1 and zero.
    key += '\0';
    if (call_id->host != nullptr) key.append("h").append(call_id->host);
    return key;
}

void file(core_transaction_index_t::Buckets& buckets, const std::string& key, core_transaction_t* transaction) {
    // An empty key is not filed; otherwise all transactions without a branch would share one
    // bucket.
    if (!key.empty()) buckets[key].push_back(transaction);
}

void unfile(core_transaction_index_t::Buckets& buckets, const std::string& key, const core_transaction_t* transaction) {
    auto found = buckets.find(key);
    if (found == buckets.end()) return;
    std::vector<core_transaction_t*>& bucket = found->second;
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (*it != transaction) continue;
        bucket.erase(it);
        break;
    }
    // Also clears a bucket that was created just before its first append ran out of memory. The
    // reference to the bucket is invalid after this.
    if (bucket.empty()) buckets.erase(found);
}

core_transaction_t* visit_bucket(const core_transaction_index_t::Buckets& buckets, const std::string& key,
                                 core_index_visit_fn visit, void* user) {
    if (key.empty()) return nullptr;
    auto found = buckets.find(key);
    if (found == buckets.end()) return nullptr;
    // Candidates come in the order of filing and the first one accepted wins. The visitor must not
    // add to or remove from the index, as that could invalidate this loop.
    for (core_transaction_t* transaction : found->second)
        if (visit(transaction, user)) return transaction;
    return nullptr;
}

}  // namespace

core_transaction_index_t* core_index_new() { return new (std::nothrow) core_transaction_index_t(); }

void core_index_free(core_transaction_index_t* index) { delete index; }

// A transaction must not be added again before it is removed: a second filing would leave an extra
// pointer behind after removal.
int core_index_add(core_transaction_index_t* index, core_transaction_t* transaction) {
    try {
        std::string branch = branch_key(transaction->topvia);
        std::string call_id = call_id_key(transaction->callid);
        file(index->by_branch, branch, transaction);
        file(index->by_call_id, call_id, transaction);
        // Recorded last, so an entry here means that both filings succeeded.
        index->keys[transaction] = {std::move(branch), std::move(call_id)};
    } catch (const std::bad_alloc&) {
        core_index_remove(index, transaction);
        return CORE_NO_MEMORY;
    }
    return CORE_SUCCESS;
}

void core_index_remove(core_transaction_index_t* index, const core_transaction_t* transaction) {
    auto found = index->keys.find(transaction);
    if (found == index->keys.end()) {
        // A failed filing leaves no keys: the buckets are searched by the transaction's own.
        unfile(index->by_branch, branch_key(transaction->topvia), transaction);
        unfile(index->by_call_id, call_id_key(transaction->callid), transaction);
        return;
    }
    unfile(index->by_branch, found->second.first, transaction);
    unfile(index->by_call_id, found->second.second, transaction);
    index->keys.erase(found);
}

core_transaction_t* core_index_find(const core_transaction_index_t* index, const core_message_t* message,
                                    core_index_visit_fn visit, void* user) {
    core_via_t* via = nullptr;
    // Without a Via the pointer stays NULL, its key is empty and the branch search finds nothing.
    core_message_get_via(message, 0, &via);
    core_transaction_t* found = visit_bucket(index->by_branch, branch_key(via), visit, user);
    // Requests without the branch cookie match by their dialog identifiers.
    if (found == nullptr && message->status_code == 0)
        found = visit_bucket(index->by_call_id, call_id_key(message->call_id), visit, user);
    return found;
}
