#pragma once
// Placeholder of the directory function whose model is not built yet: the remote phone books are
// not downloaded, so no remote name is found. Tests route it to a recording double through
// directory_stub_hooks().
#include "DirectoryInterface.h"

struct directory_stub_hooks_t {
    std::string (*get_remote_contact_name_by_number)(const std::string& number);
};

// The placeholders' table; directory_stub_reset_hooks puts the placeholder forms back.
directory_stub_hooks_t* directory_stub_hooks();
void directory_stub_reset_hooks();
