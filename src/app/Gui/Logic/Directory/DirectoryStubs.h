#pragma once
// Placeholders of the functions of the contacts directory until the library is built: the contact
// models are not built: nothing is loaded, registered or saved, and each answer says so (no name,
// no ring, no image, no blacklist, no LDAP directory). Tests route them to recording doubles through directory_stub_hooks().
#include "DirectoryInterface.h"

struct directory_stub_hooks_t {
    bool (*preload_configure_file)();
    int (*register_message)();
    bool (*uninit)();
    std::string (*get_contact_ring_by_number)(const char* number, const char* defaultRing);
    std::string (*get_contact_image_by_number)(const std::string& number, const std::string& name);
    std::string (*get_contact_name_by_number)(const char* number);
    std::string (*get_remote_contact_name_by_number)(const std::string& number);
    std::string (*get_bst_contact_name_by_number)(const std::string& number);
    bool (*is_black_contact)(const char* number);
    bool (*is_ldap_contact_configured)();
};

// The placeholders' table; directory_stub_reset_hooks puts the placeholder forms back.
directory_stub_hooks_t* directory_stub_hooks();
void directory_stub_reset_hooks();
