// The call logic's functions, found at run time (see DirectoryCallLogic.h).
#include "DirectoryCallLogic.h"

#include <dlfcn.h>

namespace {

bool NoSession(bool) { return false; }
bool NoCall(const std::string&, const std::string&, int) { return false; }

constexpr directory_call_logic_t kWithoutCalls = {NoSession, NoCall};

const directory_call_logic_t& Entries() {
    static const directory_call_logic_t* found = nullptr;
    if (found == nullptr) {
        auto entries = reinterpret_cast<directory_call_logic_fn>(dlsym(RTLD_DEFAULT, DIRECTORY_CALL_LOGIC));
        // Only a found table is cached. Until then each call searches again, so a call logic
        // library loaded later is still picked up.
        if (entries != nullptr) found = entries();
    }
    return found != nullptr ? *found : kWithoutCalls;
}

}  // namespace

namespace NS_DIRECTORY {

bool CallSessionExist() { return Entries().session_exist(false); }
bool CallOutNumber(const std::string& number, const std::string& name, int account) {
    return Entries().call_out(number, name, account);
}

}  // namespace NS_DIRECTORY
