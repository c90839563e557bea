// Placeholder of the directory function not built yet (see DirectoryStubs.h).
#include "DirectoryStubs.h"

namespace {

std::string placeholder_no_found_name(const std::string&) { return std::string(); }

constexpr directory_stub_hooks_t kPlaceholders = {placeholder_no_found_name};
directory_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

directory_stub_hooks_t* directory_stub_hooks() { return &g_hooks; }
void directory_stub_reset_hooks() { g_hooks = kPlaceholders; }

std::string Directory_GetRemoteContactNameByNumber(const std::string& number) {
    return g_hooks.get_remote_contact_name_by_number(number);
}
