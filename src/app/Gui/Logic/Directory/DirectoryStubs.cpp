// Placeholders of the functions of the contacts directory (see DirectoryStubs.h).
#include "DirectoryStubs.h"

namespace {

bool placeholder_preload_configure_file() { return false; }
int placeholder_register_message() { return 0; }
bool placeholder_uninit() { return false; }
std::string placeholder_no_ring(const char*, const char*) { return std::string(); }
std::string placeholder_no_image(const std::string&, const std::string&) { return std::string(); }
std::string placeholder_no_name(const char*) { return std::string(); }
std::string placeholder_no_found_name(const std::string&) { return std::string(); }
bool placeholder_not_black(const char*) { return false; }
bool placeholder_no_ldap() { return false; }

constexpr directory_stub_hooks_t kPlaceholders = {placeholder_preload_configure_file, placeholder_register_message,
                                                  placeholder_uninit,       placeholder_no_ring,
                                                  placeholder_no_image,     placeholder_no_name,
                                                  placeholder_no_found_name, placeholder_no_found_name,
                                                  placeholder_not_black,    placeholder_no_ldap};
directory_stub_hooks_t g_hooks = kPlaceholders;

}  // namespace

directory_stub_hooks_t* directory_stub_hooks() { return &g_hooks; }
void directory_stub_reset_hooks() { g_hooks = kPlaceholders; }

bool Directory_PreLoadConfigureFile() { return g_hooks.preload_configure_file(); }
int Directory_RegisterMessage() { return g_hooks.register_message(); }
bool Directory_UnInit() { return g_hooks.uninit(); }
std::string Directory_GetContactRingByNumber(const char* number, const char* defaultRing) {
    return g_hooks.get_contact_ring_by_number(number, defaultRing);
}
std::string Directory_GetContactNameByNumber(const char* number) { return g_hooks.get_contact_name_by_number(number); }
std::string Directory_GetRemoteContactNameByNumber(const std::string& number) {
    return g_hooks.get_remote_contact_name_by_number(number);
}
std::string Directory_GetBstContactNameByNumber(const std::string& number) {
    return g_hooks.get_bst_contact_name_by_number(number);
}
std::string Directory_GetContactImageByNumber(const std::string& number, const std::string& name) {
    return g_hooks.get_contact_image_by_number(number, name);
}
bool Directory_IsBlackContact(const char* number) { return g_hooks.is_black_contact(number); }
bool Directory_IsLdapContactConfigured() { return g_hooks.is_ldap_contact_configured(); }
