// The programmable keys' entries for the backlight, exported for it to find at run time
// (BackLightSeam.h): the backlight is linked below the keys and does not link them.
#include "BackLightSeam.h"
#include "DssKeyEXPHelper.h"
#include "DssKeyInterface.h"

namespace {

int exp_type() { return GetEXPHelperInstance()->GetCurrentEXPType(); }
int exp_num() { return dsskey_GetEXPNum(); }

constexpr backlightx_keys_t kEntries = {exp_type, exp_num};

}  // namespace

extern "C" __attribute__((visibility("default"))) const backlightx_keys_t* backlightx_keys() { return &kEntries; }
