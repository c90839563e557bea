// The accounts' and the call logic's tables, found at run time (see CallCenterSeam.h).
#include "CallCenterSeam.h"

#include <dlfcn.h>

namespace {

// Runs dlsym only while found is still null. A failed lookup is not remembered, so the next call
// tries again and can succeed once the library is loaded.
template <class Table, class Entry>
const Table* find(const char* name, const Table*& found) {
    if (found == nullptr) {
        const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, name));
        if (entry != nullptr) found = entry();
    }
    return found;
}

}  // namespace

const agentdeskx_accounts_t* callcenter_accounts() {
    static const agentdeskx_accounts_t* found = nullptr;
    return find<agentdeskx_accounts_t, agentdeskx_accounts_fn>(AGENTDESKX_ACCOUNTS, found);
}

const agentdeskx_talk_t* callcenter_talk() {
    static const agentdeskx_talk_t* found = nullptr;
    return find<agentdeskx_talk_t, agentdeskx_talk_fn>(AGENTDESKX_TALK, found);
}

bool callcenter_account_exists(int account) {
    // The sign and null tests come first, so -1 never reaches the table and a missing table
    // answers false.
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    return account >= 0 && accounts != nullptr && accounts->exists(account);
}

bool callcenter_post(int account, int id, unsigned wParam, int lParam, int size, const void* data) {
    // False covers a negative account and a missing table as well as a refusal by the table's own
    // post.
    const agentdeskx_accounts_t* accounts = callcenter_accounts();
    return account >= 0 && accounts != nullptr && accounts->post(account, id, wParam, lParam, size, data);
}
