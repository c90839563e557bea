// The key manager's entries for forwarding and do-not-disturb, exported for them to find at run
// time (FWD_DNDSeam.h): divertquiet is linked below the keys and does not link them.
#include "DssKeyInterface.h"
#include "FWD_DNDSeam.h"

namespace {

constexpr divertquietx_keys_t kEntries = {dsskey_UpdateDNDLight, dsskey_UpdateStatusByDNDOrFWDChanged, dsskey_UpdateFWDLight,
                                          dsskey_UpDataCustomFWDLight};

}  // namespace

extern "C" __attribute__((visibility("default"))) const divertquietx_keys_t* divertquietx_keys() { return &kEntries; }
