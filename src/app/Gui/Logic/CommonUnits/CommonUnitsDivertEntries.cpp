// The common units' entries for forwarding and do-not-disturb, exported for them to find at run
// time (FWD_DNDSeam.h): divertquiet is linked below the common units and does not link them.
#include "CommonUnitsInterface.h"
#include "FWD_DNDSeam.h"
#include "FeatureCode.h"

namespace {

bool send_on_code(int account, CCodeInfo& codes) { return CFeatureCode::GetInstance()->SendOnCode(account, codes); }
bool send_off_code(int account, CCodeInfo& codes) { return CFeatureCode::GetInstance()->SendOffCode(account, codes); }
bool send_forward_on_code(int account, CCodeInfo& codes, const std::string& target) {
    return CFeatureCode::GetInstance()->SendForwardOnCode(account, codes, target);
}
bool is_skip_code_send(int kind, int account) { return CFeatureCode::GetInstance()->IsSkipCodeSend(kind, account); }
bool sync_to_server(int kind, int account, void* data) { return CommonUnits_SyncToServer(kind, account, data); }

constexpr divertquietx_units_t kEntries = {send_on_code,          send_off_code,           send_forward_on_code,
                                           is_skip_code_send,     sync_to_server,          CommonUnits_AddStatus,
                                           CommonUnits_RemoveStatus};

}  // namespace

extern "C" __attribute__((visibility("default"))) const divertquietx_units_t* divertquietx_units() { return &kEntries; }
