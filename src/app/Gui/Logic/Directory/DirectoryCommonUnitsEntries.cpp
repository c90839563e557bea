// The directory's entries for the common units, exported for them to find at run time
// (CommonUnitsSeam.h): the common units are linked below the directory and do not link it.
#include "CommonUnitsSeam.h"
#include "DirectoryInterface.h"

namespace {

constexpr commonunitsx_directory_t kEntries = {Directory_GetContactNameByNumber, Directory_IsLdapContactConfigured};

}  // namespace

extern "C" __attribute__((visibility("default"))) const commonunitsx_directory_t* commonunitsx_directory() {
    return &kEntries;
}
