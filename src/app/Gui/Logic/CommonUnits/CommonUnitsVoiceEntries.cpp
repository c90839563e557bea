// The common units' entries for the voice channel, exported for it to find at run time
// (VoiceChannelSeam.h): the voice channel is linked below the common units and does not link them.
#include "CommonUnitsInterface.h"
#include "VoiceChannelSeam.h"

namespace {

constexpr audiopath_common_units_t kEntries = {CommonUnits_AddStatus, CommonUnits_RemoveStatus, Bluetooth_HSPlayRing,
                                               Bluetooth_HSStopRing};

}  // namespace

extern "C" __attribute__((visibility("default"))) const audiopath_common_units_t* audiopath_common_units() {
    return &kEntries;
}
